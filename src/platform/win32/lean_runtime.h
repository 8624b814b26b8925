// Included ahead of every source of the Windows builds (-include). The launcher links the
// C++ runtime statically, and two of its defaults cost a third of the launcher:
//  - std::string and std::wstring are declared "extern template", so a call of any member
//    links the library's whole prebuilt instantiation of the class (about 24 KB each).
//    Without the declarations the compiler instantiates the members the code uses, and
//    the linker drops the rest.
//  - printf and its family come from the C runtime DLL (msvcrt) instead of a copy of the
//    MinGW formatter linked in. The launcher formats only %s, %c, %d, %u and %X.
#pragma once

#ifdef __cplusplus
#include <bits/c++config.h>  // which asks for the MinGW formatter
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
#endif
#undef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0
