# The tracking link's wire format. The framing compiles on its own: the rest
# of the link library needs the map page contract and the store, which the
# fuzz build leaves out.
rt_add_fuzzer(framer FuzzFramer.cpp LIBS util)
rt_add_fuzzer(fields FuzzFields.cpp LIBS util)
foreach(target framer fields)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/link/LinkFraming.cpp)
endforeach()
