# Tests of the shape descriptor and the proximity rate.
