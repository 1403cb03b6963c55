# Tests of the free-format reader, the output formats, the station readers and object writers.
