/*
 * Defines the out-of-line parts of the headless views and view controllers.
 */
#include "AppKit/AppKit.h"

void NSView::addSubview(std::shared_ptr<NSView> view) {
    // The superview is a plain pointer; the parent owns the child through subviews_.
    view->superview_ = this;
    subviews_.push_back(std::move(view));
}

NSView* NSViewController::view() {
    if (!view_) {
        loadView();
        // An overriding loadView that sets no view still leaves one, so view() never returns null.
        if (!view_) view_ = std::make_shared<NSView>();
        viewDidLoad();
    }
    return view_.get();
}

void NSViewController::loadView() { view_ = std::make_shared<NSView>(NSRect{{0, 0}, {400, 300}}); }

void NSViewController::addChildViewController(std::shared_ptr<NSViewController> child) {
    children_.push_back(std::move(child));
}
