# SPDX-License-Identifier: MIT
# The hardening that Debian builds its own packages with (dpkg-buildflags with
# hardening=+all): fortified C library calls, stack protectors, and a global offset table that
# the loader makes read-only after binding every symbol at start-up. The echo helper runs with
# a capability, and the package is checked against Debian's standard, which asks for all of it.
#
# Sanitizer builds go without: the sanitizers check the plain C library calls themselves, and
# the fortified variants that the headers put in their place can slip past those checks. Unoptimised builds have no
# fortified calls (the C library's headers need the optimiser for them and warn without it),
# and the Windows build's run-time lacks the stack protector's library.
if(WIN32 OR LUMIVANE_SANITIZE)
  return()
endif()
add_compile_options(-fstack-protector-strong)
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
