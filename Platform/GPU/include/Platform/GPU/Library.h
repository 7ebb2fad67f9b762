#pragma once
// Shader libraries: named sets of shader functions (Shader.h), registered by the code
// that provides them and found by the name of their bundle. The program's own library
// is registered under kMainLibraryName; a framework registers its library under the
// framework's name before it asks a device for it.
//
// Thread rules: every function may be called from any thread.

#include <Platform/GPU/Shader.h>
#include <Platform/GPU/Types.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gpu {

inline constexpr std::string_view kMainLibraryName = "main";

class Function {
public:
    explicit Function(FunctionDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    const std::string &name() const { return descriptor_.name; }
    FunctionKind kind() const { return descriptor_.kind; }
    const FunctionDescriptor &descriptor() const { return descriptor_; }

private:
    FunctionDescriptor descriptor_;
};

class Library {
public:
    Library(std::string name, std::vector<FunctionDescriptor> functions);

    const std::string &name() const { return name_; }
    // The names of the library's functions, in registration order.
    std::vector<std::string> functionNames() const;
    // The function of that exact name, or GPUError::functionNotFound.
    std::expected<std::shared_ptr<Function>, GPUError> makeFunction(std::string_view name) const;

private:
    std::string name_;
    std::vector<std::shared_ptr<const Function>> functions_;
};

// Registers (or replaces) the library of a bundle. Within one library a later
// function replaces an earlier one of the same name, keeping its place.
void registerLibrary(std::string bundleName, std::vector<FunctionDescriptor> functions);
// Removes a bundle's library (tests); true when there was one.
bool unregisterLibrary(std::string_view bundleName);
// The registered library of a bundle, or GPUError::libraryNotFound.
std::expected<std::shared_ptr<Library>, GPUError> findLibrary(std::string_view bundleName);

}  // namespace platform::gpu
