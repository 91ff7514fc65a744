/*
 * Starts local shells and keeps one running ahead of need. startSpareShell makes a session in the
 * home folder and records it with the settings it was made under, and awaitReadiness raises
 * isSpareShellReady at its first prompt. refreshSpareShell compares that record with the present
 * settings and replaces a stale shell. takeSpareShell moves a spare from another window, which
 * then starts a new one. The methods that change the spare must run on the main thread.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"
#include "Vexo/Session/ShellProcess.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

namespace {

asio::awaitable<void> awaitReadiness(std::weak_ptr<Workspace> weakSelf, std::shared_ptr<Session> session)
{
    co_await session->firstPrompt();
    // The hop to the main executor comes before the window is locked, since spareShell and the
    // ready flag belong to the main thread.
    co_await asio::post(mainExecutor(), asio::use_awaitable);
    auto self = weakSelf.lock();
    // A spare shell taken or replaced meanwhile never marks the window ready.
    if (self && self->spareShell && self->spareShell->session == session) self->set(self->isSpareShellReady, true);
}

} // namespace

std::shared_ptr<Session> Workspace::makeSession(const std::string& folder, const std::optional<Dotenv>& profile)
{
    assertOnMain();
    EnvironmentVariables variables = permanentVariables.variables;
    if (profile) {
        // A profile's value replaces a permanent one: with EDITOR=vi in permanentVariables and
        // EDITOR=nano in the profile, the shell gets nano.
        for (const auto& [name, value] : profile->variables) variables[name] = value;
    }
    const auto grid = newTabGrid ? newTabGrid() : std::nullopt;
    // The process and the session get the same size, 80 by 24 when no grid is known.
    const uint16_t columns = grid ? grid->first : 80;
    const uint16_t rows = grid ? grid->second : 24;
    ShellProcess::Options options;
    options.executable = configuration.shell.value_or(loginShell());
    options.columns = columns;
    options.rows = rows;
    options.integrationWanted = configuration.shellIntegration;
    options.workingDirectory = folder;
    if (environmentFlags) options.environmentFlag = (environmentFlags->folder() / UUID::make().text()).string();
    options.extraEnvironment = std::move(variables);
    if (configuration.theme == Configuration::ThemeName::crt) options.promptGlyph = ">";
    options.integrationFolder = shellSettings.integrationFolder;
    options.baseEnvironment = shellSettings.baseEnvironment;
    auto shell = std::make_shared<ShellProcess>(poolExecutor(), std::move(options));

    Session::Options sessionOptions;
    sessionOptions.channel = shell;
    sessionOptions.columns = columns;
    sessionOptions.rows = rows;
    sessionOptions.palette = theme.terminalPalette();
    sessionOptions.scrollbackLimit = configuration.scrollbackLines;
    sessionOptions.home = home;
    sessionOptions.clock = shellSettings.clock ? shellSettings.clock : [] { return std::chrono::system_clock::now(); };
    try {
        return Session::make(std::move(sessionOptions));
    } catch (...) {
        // No session took charge of the shell, so it is closed here before the error goes on.
        shell->close();
        throw;
    }
}

void Workspace::startSpareShell()
{
    assertOnMain();
    if (spareShell) return;
    std::shared_ptr<Session> session;
    try {
        session = makeSession(home, std::nullopt);
    } catch (const std::exception&) {
        return;
    }
    auto made = configuration;
    // The resolved path is stored, so isSpareShellCurrent compares actual paths: with no shell
    // configured and /bin/zsh as login shell, the spare stays current if the configuration later
    // names /bin/zsh.
    made.shell = configuration.shell.value_or(loginShell());
    spareShell = SpareShell{session, made, permanentVariables.variables};
    spawnTask(mainExecutor(), awaitReadiness(weak(), session), "Spare shell");
}

bool Workspace::isSpareShellCurrent(const SpareShell& spare, const Configuration& configuration,
                                    const EnvironmentVariables& permanent, const std::string& loginShellPath)
{
    using Name = Configuration::ThemeName;
    // Of the theme, just crt or not counts, since makeSession sets the prompt glyph by it; a
    // change between two other themes keeps the spare.
    return spare.variables == permanent && spare.configuration.shell == configuration.shell.value_or(loginShellPath)
        && spare.configuration.scrollbackLines == configuration.scrollbackLines
        && spare.configuration.shellIntegration == configuration.shellIntegration
        && (spare.configuration.theme == Name::crt) == (configuration.theme == Name::crt);
}

void Workspace::refreshSpareShell()
{
    assertOnMain();
    if (!spareShell) return;
    if (isSpareShellCurrent(*spareShell, configuration, permanentVariables.variables, loginShell())) return;
    // Held in a local because dropSpareShell clears the record without closing the session. The
    // drop must come before startSpareShell, which returns at once while a record remains.
    auto session = spareShell->session;
    dropSpareShell();
    spawnTask(poolExecutor(), Session::closeHeld(session), "Close spare shell");
    startSpareShell();
}

void Workspace::dropSpareShell()
{
    assertOnMain();
    spareShell.reset();
    set(isSpareShellReady, false);
}

void Workspace::takeSpareShell(Workspace& other)
{
    assertOnMain();
    if (spareShell || !other.spareShell) return;
    // Copying the record first lets the session pass over still running. The other window must
    // drop its own before it can start a new one.
    auto record = *other.spareShell;
    other.dropSpareShell();
    spareShell = std::move(record);
    other.startSpareShell();
}

} // namespace korvel
