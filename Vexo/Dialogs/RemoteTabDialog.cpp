/*
 * Draws the two steps of opening a remote tab: a form that takes a host, and a list of the
 * sessions found on that host. Both are redrawn from the values they are given and report choices
 * through callbacks, so progress, failures and session entries come from the owner. The host form
 * holds the typed text and focus as view state, and parses the text on each rebuild to decide
 * whether Open is available. While an attempt runs, the controls that would start another are
 * disabled or left out, but Cancel stays usable.
 */
#include "Vexo/Dialogs/RemoteTabDialog.h"

#include "Vexo/Dialogs/DialogTexts.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Remote/RemoteHost.h"

#include "Platform/UI/ViewHost.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

ui::KeyCombo escapeKey() { return ui::KeyCombo::of(ui::Key::escape); }
ui::KeyCombo returnKey() { return ui::KeyCombo::of(ui::Key::returnKey); }

} // namespace

// The struct is copied into the closure, so each drawing works on the flags and texts it was built
// with, while the host text and focus persist in the context across rebuilds.
ui::View RemoteTabDialog::view() const
{
    RemoteTabDialog form = *this;
    return ui::Dynamic([form](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        auto host = context.state(std::string());
        auto isHostFocused = context.state(false);
        // Empty when the typed text is no valid destination. It decides below both whether Open is
        // enabled and whether a progress line can name the host.
        const auto destination = RemoteHost::make(*host);

        // The keyboard goes to the host field with the attempt, wherever it was: the Open button
        // is disabled and built again while connecting, and after a failure the field is where the
        // user mends the host.
        auto open = [host, isHostFocused, isOpening = form.isOpening, onOpen = form.onOpen] {
            // The text is read when the closure runs, not when the form was drawn, and is parsed
            // again because Return in the field can reach this without the Open button being
            // enabled.
            const std::string typed = *host;
            if (isOpening || !RemoteHost::make(typed) || !onOpen) return;
            // Focus is requested before the callback, since onOpen may change the owner's state
            // and have the form rebuilt.
            isHostFocused.set(true);
            onOpen(typed);
        };
        std::vector<ui::View> rows;

        ui::View field = PaneFieldStyle(ui::TextField(localized("remoteTab.host.prompt"), host.binding()).accessibilityLabel(localized("remoteTab.host")).disabled(form.isOpening), theme,
                                        TextRole::paneCode, !form.isOpening, form.isOpening)
                             .focused(isHostFocused.binding())
                             .onSubmit(open)
                             .onAppear([isHostFocused] { isHostFocused.set(true); });
        rows.push_back(ui::HStack(ui::VerticalAlignment::center(), 8,
                                  {textRole(ui::Text(localized("remoteTab.host")), theme.isCRT ? TextRole::paneCode : TextRole::sheetText, theme)
                                       .foreground(uiColor(dialogText(theme))),
                                   field}));

        // Hidden while connecting, so that no second host can be picked during an attempt.
        if (!form.recentHosts.empty() && !form.isOpening) {
            std::vector<ui::View> recent{
                textRole(ui::Text(localized("remoteTab.recent")), TextRole::paneNote, theme).foreground(uiColor(dialogMutedText(theme)))};
            for (const auto& entry : form.recentHosts) {
                auto pick = [host, entry, onOpen = form.onOpen] {
                    if (!RemoteHost::make(entry) || !onOpen) return;
                    // The picked host goes into the field before the attempt starts. The progress
                    // line takes its name from the field's text, so without this it would name
                    // whatever was typed, or be missing for an empty field.
                    host.set(entry);
                    onOpen(entry);
                };
                // The host text is the row's identity, which keeps a button tied to its host when
                // the list changes order; it relies on the entries being distinct.
                recent.push_back(ui::Button(textRole(ui::Text(entry), TextRole::paneCode, theme).foreground(uiColor(dialogText(theme))), pick)
                                     .buttonStyle(ui::plainButtonStyle())
                                     .accessibilityLabel(localizedFormat("remoteTab.recent.open ", entry))
                                     .id(entry));
            }
            rows.push_back(ui::VStack(ui::HorizontalAlignment::leading(), 4, recent));
        }

        // Progress replaces the failure while an attempt runs; otherwise the last failure is
        // shown, or nothing. With a pairing code the line tells of pairing, without one of
        // connecting.
        std::optional<std::string> status = form.failure;
        if (form.isOpening && destination) {
            status = form.pairingCode ? localizedFormat("remoteTab.pairing ", destination->hostName(), *form.pairingCode)
                                      : localizedFormat("remoteTab.connecting ", destination->hostName());
        }
        if (status) {
            // Only the CRT look puts an error mark beside a failure. Progress is no failure, so it
            // takes the plain line in that look as well.
            if (theme.isCRT && !form.isOpening) {
                ui::View mark = textRole(ui::Text("\u2717"), TextRole::button, theme)
                                    .foreground(uiColor(theme.onStatusError))
                                    .frame(14, 14)
                                    .background(uiColor(theme.statusError))
                                    .accessibilityLabel(localized("remoteTab.failed.mark"));
                rows.push_back(ui::HStack(ui::VerticalAlignment::top(), 8,
                                          {mark, textRole(ui::Text(*status), TextRole::paneNote, theme).foreground(uiColor(dialogText(theme)))}));
            } else {
                rows.push_back(textRole(ui::Text(*status), TextRole::paneNote, theme).foreground(uiColor(dialogMutedText(theme))));
            }
        }
        // The code is repeated in a row of its own, in a larger role of its own text style and
        // selectable, and only during the attempt it belongs to.
        if (form.pairingCode && form.isOpening) {
            rows.push_back(textRole(ui::Text(*form.pairingCode), TextRole::pairingCode, theme)
                               .foreground(uiColor(dialogText(theme)))
                               .tracking(theme.isCRT ? 4.8 : 0)
                               .accessibilityLabel(localizedFormat("remoteTab.pairing.code ", *form.pairingCode))
                               .textSelection());
        }
        // Fixed in height but not in width, so a long message wraps and shows in full instead of
        // being cut off. It is selectable so that it can be copied.
        if (form.sshMessage && !form.isOpening) {
            rows.push_back(textRole(ui::Text(*form.sshMessage), TextRole::paneCode, theme)
                               .foreground(uiColor(dialogMutedText(theme)))
                               .fixedSize(false, true)
                               .textSelection());
        }
        const bool canOpen = !form.isOpening && destination.has_value();
        rows.push_back(ui::HStack(ui::VerticalAlignment::center(), 8,
                                  {ui::Spacer(0),
                                   ui::Button(localized("remoteTab.cancel"), form.onCancel)
                                       .buttonStyle(DialogButtonStyle(theme, false, true))
                                       .keyboardShortcut(escapeKey()),
                                   ui::Button(localized("remoteTab.open"), open)
                                       .buttonStyle(DialogButtonStyle(theme, true, canOpen))
                                       .keyboardShortcut(returnKey())
                                       .disabled(!canOpen)}));
        return Dialog(localized("remoteTab.title"), localized("remoteTab.message"), true,
                      ui::VStack(ui::HorizontalAlignment::leading(), 12, rows));
    });
}

// Every row carries two actions, attach and end, and both are disabled while an opening runs, as
// is the button for a new session.
ui::View HiddenSessionPicker::view() const
{
    HiddenSessionPicker picker = *this;
    return themed([picker](const Theme& theme) {
        std::vector<ui::View> rows;
        for (const auto& entry : picker.entries) {
            const std::string name = entry.macName.empty() ? localized("remoteTab.sessions.unnamedMac") : entry.macName;
            // The start date is a count of seconds since the clock's epoch, with fractions. It is
            // cast to the clock's own tick because a duration in doubles does not convert to it
            // implicitly: 90.5 becomes one minute and a half after the epoch.
            auto started = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(entry.startDate)));
            ui::View label = ui::VStack(ui::HorizontalAlignment::leading(), 2,
                                        {textRole(ui::Text(name), TextRole::paneCode, theme).foreground(uiColor(dialogText(theme))),
                                         textRole(ui::Text(localizedFormat("remoteTab.sessions.detail ", entry.program, shortTimeText(started))),
                                                  TextRole::paneNote, theme)
                                             .foreground(uiColor(dialogMutedText(theme)))})
                                 .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()));
            // The ID and callbacks are copied per row, because the loop's entry is gone by the
            // time a button is pressed.
            const UUID id = entry.id;
            auto onAttach = picker.onAttach;
            auto onEnd = picker.onEnd;
            rows.push_back(ui::HStack(ui::VerticalAlignment::center(), 8,
                                      {ui::Button(label, [onAttach, id] { if (onAttach) onAttach(id); })
                                           .buttonStyle(ListedActionButtonStyle(theme))
                                           .disabled(picker.isOpening)
                                           .accessibilityLabel(localizedFormat("remoteTab.sessions.attach ", name)),
                                       ui::Button(localized("remoteTab.sessions.end"), [onEnd, id] { if (onEnd) onEnd(id); })
                                           .buttonStyle(DialogButtonStyle(theme, false, !picker.isOpening))
                                           .disabled(picker.isOpening)
                                           .accessibilityLabel(localizedFormat("remoteTab.sessions.end.label ", name))})
                               .id(id.text()));
        }
        std::vector<ui::View> content;
        // The list can run empty, for instance once its sessions were ended. The block is then
        // left out, so no gap remains above the buttons.
        if (!rows.empty()) content.push_back(ui::VStack(ui::HorizontalAlignment::leading(), 8, rows));
        content.push_back(ui::HStack(ui::VerticalAlignment::center(), 8,
                                     {ui::Spacer(0),
                                      ui::Button(localized("remoteTab.cancel"), picker.onCancel)
                                          .buttonStyle(DialogButtonStyle(theme, false, true))
                                          .keyboardShortcut(escapeKey()),
                                      ui::Button(localized("remoteTab.sessions.new"), picker.onNewSession)
                                          .buttonStyle(DialogButtonStyle(theme, true, !picker.isOpening))
                                          .keyboardShortcut(returnKey())
                                          .disabled(picker.isOpening)}));
        return Dialog(localized("remoteTab.sessions.title"), localizedFormat("remoteTab.sessions.message ", picker.hostName), true,
                      ui::VStack(ui::HorizontalAlignment::leading(), 12, content));
    });
}

} // namespace korvel
