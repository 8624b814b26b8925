// Texts for the Java VM, made from the texts that cross this seam.
#pragma once

#include <string>

namespace plat {

// Texts for the Java VM.
// javaChars: a seam text as the UTF-16 of a Java string. Windows texts are UTF-8;
// POSIX texts are decoded with the locale's encoding. Bytes that do not decode
// become U+DC80..U+DCFF, one each, so that nothing is dropped and the bytes can
// be told back.
std::u16string javaChars(const char* text);
// The UTF-16 of UTF-8 text (the Vars text everywhere), with the same rule for
// bytes that do not decode.
std::u16string javaCharsFromUtf8(const char* text);
// jvmPath: the path in the form the VM reads in its option texts (the ANSI
// code page on Windows, the locale's bytes elsewhere), or false when the VM
// could not open it: on Windows a path outside the code page is written with
// its short (8.3) names where the volume has them; everywhere, a name outside
// the Basic Multilingual Plane makes the VM's class path fail.
bool jvmPath(const char* path, std::string* out);
// jvmText: any other option text in the form the VM reads (best effort).
std::string jvmText(const char* text);
// The same for UTF-8 text (the Vars text everywhere): a character the VM's encoding lacks
// becomes a question mark.
std::string jvmTextFromUtf8(const char* text);

}  // namespace plat
