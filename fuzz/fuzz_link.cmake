# The tracking link's wire format: the framing and the field split, from the
# link library as the monitor links it.
rt_add_fuzzer(framer FuzzFramer.cpp LIBS link)
rt_add_fuzzer(fields FuzzFields.cpp LIBS link)
# The one integer reader against the two it replaced, and the coordinates of
# a parsed staff report against the old handler's.
rt_add_fuzzer(integers FuzzIntegers.cpp LIBS link)
