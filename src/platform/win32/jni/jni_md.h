/* Machine-dependent part of the JNI declarations for Windows builds made with
   mingw-w64. The JNI specification fixes these: exported functions use the
   standard calling convention on 32-bit x86, jint is 32 bits and jlong 64 bits. */
#ifndef CARRIER_JNI_MD_H
#define CARRIER_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
