// Text viewers embedded in the views: one widget per placed viewer, fed from its handle.
#include "Platform/Qt/QtGlow.h"
#include "Platform/Qt/TextViewerWidget.h"
#include "Platform/Qt/ViewHostWidget.h"

namespace korvel::qt {

// Returns false for a handle of another kind, so that syncPlatformViews goes on to try it as a
// text field; true makes it count the identity as seen.
bool ViewHostWidget::syncTextViewer(const ui::PlatformViewPlacement& placement, const QRect& geometry, bool visible) {
    auto handle = std::dynamic_pointer_cast<ui::TextViewerHandle>(placement.handle);
    if (!handle) return false;
    QPointer<TextViewerWidget>& viewer = textViewers_[placement.identity];
    // A viewer keeps the handle it was built with, so another handle under the same identity needs
    // a new widget.
    if (viewer && viewer->handle() != handle) {
        viewer->deleteLater();
        viewer = nullptr;
    }
    if (!viewer) {
        viewer = new TextViewerWidget(handle, this);
        viewer->installEventFilter(this);
        // The raw pointer is captured because the map entry may already hold a replacement when
        // the old viewer is destroyed.
        QObject* key = viewer.data();
        connect(viewer.data(), &QObject::destroyed, this, [this, key] { platformViewIds_.erase(key); });
        platformViewIds_[key] = placement.identity;
    }
    platformWidgets_[placement.identity] = viewer.data();
    viewer->setGeometry(geometry);
    viewer->setVisible(visible);
    viewer->sync();
    applyGlowEffect(viewer->viewport(), handle->textGlow);
    applyGlowEffect(viewer, handle->glow);
    // Skipped when the viewer already has the keyboard, as this runs on every sync.
    if (placement.isFocused && !placement.isBlocked && visible && isVisible() && !viewer->hasFocus()) viewer->setFocus(Qt::OtherFocusReason);
    return true;
}

void ViewHostWidget::dropTextViewersNotIn(const std::set<ui::Identity>& seen) {
    for (auto it = textViewers_.begin(); it != textViewers_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second) {
            // Deletion waits for the event loop; hiding takes the viewer off screen now.
            it->second->hide();
            it->second->deleteLater();
        }
        it = textViewers_.erase(it);
    }
}

}  // namespace korvel::qt
