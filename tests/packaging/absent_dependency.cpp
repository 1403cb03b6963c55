// A library the test module needs and the loader cannot find.
int rainobj_absent_dependency() { return 1; }
