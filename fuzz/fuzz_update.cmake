# The update control file reader and its signature check.
rt_add_fuzzer(update_manifest FuzzManifest.cpp LIBS update)
