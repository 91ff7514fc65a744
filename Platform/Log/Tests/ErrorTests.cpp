#include "Platform/Log/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace korvel::testing_errors {

enum class KeychainError { failed };
std::string_view errorTypeName(KeychainError) { return "KeychainError"; }
std::string_view errorCaseName(KeychainError) { return "failed"; }

enum class ShellHistoryError { noPermission, unreadable };
std::string_view errorTypeName(ShellHistoryError) { return "ShellHistoryError"; }
std::string_view errorCaseName(ShellHistoryError e) {
    return e == ShellHistoryError::noPermission ? "noPermission" : "unreadable";
}

// A hand-written error whose case carries a payload.
class RemoteTabFailure : public Error {
public:
    explicit RemoteTabFailure(std::string host) : Error("login failed for " + host) {}
    std::string caseName() const override { return "loginFailed"; }
};

} // namespace korvel::testing_errors

using namespace korvel;
using namespace korvel::testing_errors;

TEST(ErrorLogText, NamesTypeAndCaseWithoutPayloads) {
    struct Case {
        std::string name;
        std::exception_ptr error;
        std::string expected;
    };
    const Case cases[] = {
        {"payload-free case", std::make_exception_ptr(TypedError<KeychainError>(KeychainError::failed)), "KeychainError.failed"},
        {"detail stays out", std::make_exception_ptr(TypedError<ShellHistoryError>(ShellHistoryError::unreadable, "/home/u/.zsh_history")),
         "ShellHistoryError.unreadable"},
        {"case with a payload", std::make_exception_ptr(RemoteTabFailure("secret.example")), "RemoteTabFailure.loginFailed"},
        {"platform error", std::make_exception_ptr(std::system_error(ENOENT, std::generic_category(), "/etc/x")), "generic 2"},
        {"system category", std::make_exception_ptr(std::system_error(EACCES, std::system_category())), "system 13"},
        {"filesystem error", std::make_exception_ptr(std::filesystem::filesystem_error(
                                 "open", "/home/u/file", std::make_error_code(std::errc::no_such_file_or_directory))),
         "generic 2"},
        {"outside exceptions by their type", std::make_exception_ptr(std::runtime_error("/home/u/private.txt")),
         "std::runtime_error"},
        {"derived outside exception", std::make_exception_ptr(std::out_of_range("key ssh-password")), "std::out_of_range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorLogText(c.error), c.expected) << c.name;
}

TEST(ErrorLogText, RealMissingFile) {
    std::error_code ec;
    static_cast<void>(std::filesystem::file_size("/nonexistent/korvel-test", ec));
    EXPECT_EQ(errorLogText(ec), "generic 2");
    try {
        static_cast<void>(std::filesystem::file_size("/nonexistent/korvel-test"));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(errorLogText(e), "generic 2");
    }
}

TEST(TypedError, KeepsCodeDetailAndReadableWhat) {
    TypedError<ShellHistoryError> error(ShellHistoryError::noPermission, "while opening");
    EXPECT_EQ(error.code(), ShellHistoryError::noPermission);
    EXPECT_EQ(error.detail(), "while opening");
    EXPECT_STREQ(error.what(), "ShellHistoryError.noPermission: while opening");
    const Error& base = error;
    EXPECT_EQ(base.typeName(), "ShellHistoryError");
    EXPECT_EQ(RemoteTabFailure("h").typeName(), "RemoteTabFailure");
}
