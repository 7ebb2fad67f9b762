// Included first in every C++ file of a clang build (see cmake/Vantor.cmake).
// libstdc++ 12 offers std::expected only when __cpp_concepts >= 202002L; clang 16
// implements what it needs (conditionally trivial special members) but still reports
// 201907L.
#undef __cpp_concepts
#define __cpp_concepts 202002L
