# The reader of the sign-in service's reply.
rt_add_fuzzer(signin_reply FuzzSignIn.cpp LIBS signin)
