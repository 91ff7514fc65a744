#include "Platform/Log/Error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace korvel {

namespace {

std::string demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

} // namespace

std::string Error::typeName() const {
    // The dynamic type's name without its namespaces.
    std::string name = demangled(typeid(*this));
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
    // A library's message can quote what it was given (a path, a line of a file): only its type.
    return demangled(typeid(error));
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
