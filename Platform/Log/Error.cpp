#include "Platform/Log/Error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace korvel {

std::string Error::typeName() const {
    // The dynamic type's name without its namespaces.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
    auto template_ = name.find('<');
    auto colon = name.rfind("::", template_ == std::string::npos ? name.size() : template_);
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string errorLogText(const std::error_code& code) {
    return std::string(code.category().name()) + " " + std::to_string(code.value());
}

std::string errorLogText(const std::exception& error) {
    if (auto* own = dynamic_cast<const Error*>(&error)) {
        auto caseName = own->caseName();
        return caseName.empty() ? own->typeName() : own->typeName() + "." + caseName;
    }
    if (auto* platform = dynamic_cast<const std::system_error*>(&error))
        return errorLogText(platform->code());
    return error.what();
}

std::string errorLogText(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorLogText(e);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace korvel
