// A module whose library is absent at run time.
int rainobj_absent_dependency();
int rainobj_uses_absent_dependency() { return rainobj_absent_dependency(); }
