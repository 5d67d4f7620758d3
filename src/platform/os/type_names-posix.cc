// The program links the C++ runtime in (CMakeLists.txt). The runtime's
// handler for an exception that nothing caught names the exception's type,
// and for that one line it would bring its whole demangler, some 47 kB, an
// eighth of the program's own code. The program's link sends the runtime's
// calls of the demangler here instead (-Wl,--wrap=__cxa_demangle): the
// handler then prints the type's mangled name, "St9bad_alloc" for
// std::bad_alloc. The program itself names no type at run time.
#include <cstddef>

extern "C" char* __wrap___cxa_demangle(const char* /*mangled*/, char* /*buffer*/,
                                       std::size_t* /*length*/, int* status) {
  if (status != nullptr) *status = -2;  // "not a valid mangled name": the caller shows it as is
  return nullptr;
}
