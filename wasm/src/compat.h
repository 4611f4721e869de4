// Force-included (-include) into every source of the WebAssembly build: the
// libc++ of Emscripten 3.1.6 (Debian 12) lacks C++20's
// std::make_unique_for_overwrite, which the library uses for its areas. Newer
// Emscripten releases have it, and then this header adds nothing; nor does
// it in a compilation before C++20 (CMake's checks of the compiler).
#pragma once

#if __cplusplus >= 202002L
#include <cstddef>
#include <memory>
#include <type_traits>
#include <version>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {

template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t size) {
  return unique_ptr<T>(new remove_extent_t<T>[size]);
}

template <class T>
  requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
  return unique_ptr<T>(new T);
}

}  // namespace std
#endif
#endif
