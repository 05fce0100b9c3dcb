#pragma once

// The attribute that makes one function visible outside the module; everything else is hidden.
#if defined(_WIN32)
#define VEXTREL_EXPORT __declspec(dllexport)
#else
#define VEXTREL_EXPORT __attribute__((visibility("default")))
#endif
