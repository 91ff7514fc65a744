#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace korvel {

// Base of Korvel's own errors: a type name and a case name ("KeychainError", "failed").
class Error : public std::exception {
public:
    explicit Error(std::string message = {}) : message_(std::move(message)) {}
    virtual std::string typeName() const;
    virtual std::string caseName() const { return {}; }
    const char* what() const noexcept override { return message_.c_str(); }

protected:
    std::string message_;
};

// An error whose cases are an enumeration. The enumeration's owner defines, next to the enum,
//     std::string_view errorTypeName(ConfigurationFileError);
//     std::string_view errorCaseName(ConfigurationFileError);
// and throws TypedError<ConfigurationFileError>(ConfigurationFileError::writing, "detail").
template<class Enum>
class TypedError : public Error {
public:
    explicit TypedError(Enum code, std::string detail = {})
        : Error(std::string(errorTypeName(code)) + "." + std::string(errorCaseName(code))
                + (detail.empty() ? std::string() : ": " + detail)),
          code_(code), detail_(std::move(detail)) {}

    Enum code() const { return code_; }
    const std::string& detail() const { return detail_; }
    std::string typeName() const override { return std::string(errorTypeName(code_)); }
    std::string caseName() const override { return std::string(errorCaseName(code_)); }

private:
    Enum code_;
    std::string detail_;
};

// An error's text for a log line. It never carries payloads (paths and other user data):
// "Type.case" for Korvel's errors, "<domain> <code>" for platform errors (std::system_error and
// std::filesystem::filesystem_error: the category's name and the decimal code), the exception's
// qualified type name otherwise ("std::runtime_error"), never its what().
std::string errorLogText(const std::exception& error);
std::string errorLogText(const std::error_code& code);
std::string errorLogText(std::exception_ptr error);

} // namespace korvel
