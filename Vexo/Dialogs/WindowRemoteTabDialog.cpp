#include "Vexo/Dialogs/WindowRemoteTabDialog.h"

#include "Vexo/Dialogs/RemoteTabDialog.h"

#include "Platform/UI/ViewHost.h"

namespace korvel {

ui::View WindowRemoteTabDialog(std::shared_ptr<Navigation> navigation, std::function<std::shared_ptr<RemoteTabFlow>()> makeFlow)
{
    const bool shown = navigation->isRemoteTabDialogShown();
    return ui::Dynamic([shown, makeFlow](ui::BuildContext& context) -> ui::View {
        auto slot = context.state(std::shared_ptr<RemoteTabFlow>());
        if (!*slot) slot.set(makeFlow());
        std::shared_ptr<RemoteTabFlow> flow = *slot;
        context.observe(*flow);
        if (!shown) return ui::View();
        std::weak_ptr<RemoteTabFlow> weak = flow;
        auto dismiss = [weak] {
            if (auto f = weak.lock()) f->dismiss();
        };
        if (const auto& list = flow->list()) {
            return HiddenSessionPicker{list->host.hostName(), list->entries, flow->isOpening(),
                                       [weak](UUID id) { if (auto f = weak.lock()) f->attach(id); },
                                       [weak] { if (auto f = weak.lock()) f->newSession(); },
                                       [weak](UUID id) { if (auto f = weak.lock()) f->endSession(id); }, dismiss}
                .view()
                .id("picker");
        }
        return RemoteTabDialog{flow->recentHosts(), flow->isOpening(), flow->failureText(), flow->sshMessage(), flow->pairingCode(),
                               [weak](std::string text) { if (auto f = weak.lock()) f->open(text); }, dismiss}
            .view()
            .id("form");
    });
}

} // namespace korvel
