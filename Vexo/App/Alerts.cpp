/*
 * Turns close, quit, trash and failure situations into the title, text and buttons of an alert,
 * and turns the pressed button's index back into an answer. No state is kept here: close builds
 * the alert from a question, the caller shows it, and closeAnswer then needs that same question to
 * read the index. Both ask involvesRemoteTabs which set of buttons applies, so that test and the
 * two button orders have to change together. The texts come from the string catalog by key, with
 * counts and names as arguments.
 */
#include "Vexo/App/Alerts.h"

#include "Resources/Localized.h"

#include <QString>

namespace korvel::Alerts {

namespace {

// Inherits the call operators of several lambdas, so that std::visit picks one by overload
// resolution on the alternative held.
template<class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template<class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// The sentences of a question about several tabs: programs, connected remote tabs, hidden sessions.
std::string tabsMessage(const char* prefix, int tabCount, const std::vector<std::string>& programs, int remoteTabCount,
                        int hiddenSessionCount)
{
    // With 3 tabs, the programs vim and top, 1 remote tab and no hidden session this gives two
    // sentences joined by one space; with all counts at zero the text is empty.
    std::vector<std::string> sentences;
    if (tabCount > 0) {
        const std::string key(prefix);
        sentences.push_back(programs.empty()
                                ? localizedFormat(key + ".confirm.messageUnnamed ", tabCount)
                                : localizedFormat(key + ".confirm.message ", tabCount, conjunctionList(programs)));
    }
    if (remoteTabCount > 0) sentences.push_back(localizedFormat("closeRemoteTabs.confirm.connected ", remoteTabCount));
    if (hiddenSessionCount > 0) sentences.push_back(localizedFormat("quit.confirm.hiddenSessions ", hiddenSessionCount));
    std::string text;
    for (const auto& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
    return text;
}

} // namespace

std::string conjunctionList(const std::vector<std::string>& names)
{
    if (names.empty()) return {};
    if (names.size() == 1) return names.front();
    // For a, b and c the loop runs for b alone and "list.and " then joins that head with c; for
    // two names it does not run at all.
    std::string head = names.front();
    for (size_t i = 1; i + 1 < names.size(); ++i) head += localized("list.separator") + names[i];
    return localizedFormat("list.and ", head, names.back());
}

bool involvesRemoteTabs(const CloseQuestion& question)
{
    // A lambda for the exact type wins over the generic one, so the generic one gets the questions
    // about several tabs. A new alternative without a remoteTabCount needs a lambda of its own to
    // compile.
    return std::visit(Overloaded{
                          [](const CloseQuestion::CloseRemoteTab&) { return true; },
                          [](const CloseQuestion::CloseTab&) { return false; },
                          [](const auto& several) { return several.remoteTabCount > 0; },
                      },
                      question.value);
}

Alert close(const CloseQuestion& question, const std::string& displayName)
{
    Alert alert = std::visit(
        Overloaded{
            [](const CloseQuestion::CloseRemoteTab& q) {
                // The buttons stay empty here because this question always involves remote tabs,
                // so the step after the visit fills them in.
                return Alert{localized("closeRemoteTab.confirm.title"),
                             q.program ? localizedFormat("closeRemoteTab.confirm.detachMessage ", *q.program, q.host)
                                       : localizedFormat("closeRemoteTab.confirm.detachMessageIdle ", q.host),
                             {}};
            },
            [](const CloseQuestion::CloseTab& q) {
                return Alert{localized("closeTab.confirm.title"),
                             q.program ? localizedFormat("closeTab.confirm.message ", *q.program)
                                       : localized("closeTab.confirm.messageUnnamed"),
                             {localized("closeTab.confirm.close"), localized("closeTab.confirm.cancel")}};
            },
            [](const CloseQuestion::CloseTabs& q) {
                // The zero leaves out the sentence on hidden sessions, a count that only the quit
                // question passes on.
                return Alert{localized("closeTabs.confirm.title"), tabsMessage("closeTabs", q.tabCount, q.programs, q.remoteTabCount, 0),
                             {localized("closeTabs.confirm.close"), localized("closeTabs.confirm.cancel")}};
            },
            [](const CloseQuestion::CloseWindow& q) {
                return Alert{localized("closeWindow.confirm.title"),
                             tabsMessage("closeWindow", q.tabCount, q.programs, q.remoteTabCount, 0),
                             {localized("closeWindow.confirm.close"), localized("closeWindow.confirm.cancel")}};
            },
            [&](const CloseQuestion::Quit& q) {
                return Alert{localizedFormat("quit.confirm.title ", displayName),
                             tabsMessage("quit", q.tabCount, q.programs, q.remoteTabCount, q.hiddenSessionCount),
                             {localized("quit.confirm.quit"), localized("quit.confirm.cancel")}};
            },
        },
        question.value);
    // The three buttons replace whatever the visit chose. Cancel stays last, as the sheet gives
    // Escape to the last button, and the order must match the indexes closeAnswer tests.
    if (involvesRemoteTabs(question)) {
        alert.buttons = {localized("closeRemoteTab.confirm.detach"), localized("closeRemoteTab.confirm.end"),
                         localized("closeRemoteTab.confirm.cancel")};
    }
    return alert;
}

// The same index differs by question: 1 is close when remote tabs are involved and cancel when
// they are not. An index of -1 falls through to cancel in both cases.
CloseAnswer closeAnswer(const CloseQuestion& question, int button)
{
    if (involvesRemoteTabs(question)) {
        if (button == 0) return CloseAnswer::detach;
        if (button == 1) return CloseAnswer::close;
        return CloseAnswer::cancel;
    }
    return button == 0 ? CloseAnswer::close : CloseAnswer::cancel;
}

Alert trashConfirmation(const std::string& itemName)
{
    return {localizedFormat("trash.confirm.title ", itemName), localized("trash.confirm.message"),
            {localized("trash.confirm.move"), localized("trash.confirm.cancel")}};
}

std::string upperCasedExceptName(std::string_view key, std::string_view name)
{
    // The name stands in as U+0001 while the rest is upper-cased, so it keeps its case.
    const QString marker(QChar(0x0001));
    // Upper-casing can change a text's length, so the name's place is found again by the marker
    // and not by a remembered position.
    QString text = QString::fromStdString(localizedFormat(key, marker.toStdString())).toUpper();
    text.replace(marker, QString::fromUtf8(name.data(), qsizetype(name.size())));
    return text.toStdString();
}

std::string upperCasedTrashTitle(const std::string& itemName) { return upperCasedExceptName("trash.confirm.title ", itemName); }

Alert trashFailure(const std::string& itemName)
{
    return {localizedFormat("trash.failed.title ", itemName), localized("trash.failed.message"), {localized("alert.ok")}};
}

Alert noFileManager(const std::string& itemName)
{
    return {localizedFormat("reveal.noFileManager.title ", itemName), localized("reveal.noFileManager.message"), {localized("alert.ok")}};
}

Alert startFailure()
{
    // With an empty message the sheet's dialog gets no informative text at all.
    return {localized("session.startFailed.title"), {}, {localized("alert.ok")}};
}

} // namespace korvel::Alerts
