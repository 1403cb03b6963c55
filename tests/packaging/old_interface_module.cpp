// A reader module of an older interface, for the message that refuses it: nothing is called
// but its identity.
extern "C" __attribute__((visibility("default"))) const char* rainobj_grid_module_identity() {
  return "rainobj 0.9.0 grid module interface 3 (1 2 3 4 5 6 7)";
}

extern "C" __attribute__((visibility("default"))) int rainobj_grid_module_read(void*) { return 3; }
