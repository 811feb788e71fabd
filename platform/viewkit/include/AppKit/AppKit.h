#pragma once
// The few AppKit classes a view controller needs, headless: views with frames, bounds, an
// autoresizing mask and subviews, and view controllers that load their view on first use and
// hold child controllers. Everything here belongs to the main thread.

#include <memory>
#include <string>
#include <vector>

struct NSPoint {
    double x = 0, y = 0;
    bool operator==(const NSPoint&) const = default;
};
struct NSSize {
    double width = 0, height = 0;
    bool operator==(const NSSize&) const = default;
};
struct NSRect {
    NSPoint origin;
    NSSize size;
    bool operator==(const NSRect&) const = default;
};

typedef unsigned long NSAutoresizingMaskOptions;
enum : NSAutoresizingMaskOptions {
    NSViewNotSizable = 0,
    NSViewMinXMargin = 1,
    NSViewWidthSizable = 2,
    NSViewMaxXMargin = 4,
    NSViewMinYMargin = 8,
    NSViewHeightSizable = 16,
    NSViewMaxYMargin = 32,
};

class NSView {
public:
    explicit NSView(NSRect frame = {}) : frame_(frame) {}
    virtual ~NSView() = default;

    NSRect frame() const { return frame_; }
    void setFrame(NSRect frame) { frame_ = frame; }
    NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
    NSAutoresizingMaskOptions autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(NSAutoresizingMaskOptions mask) { autoresizingMask_ = mask; }

    void addSubview(std::shared_ptr<NSView> view);
    const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
    NSView* superview() const { return superview_; }

private:
    NSRect frame_;
    NSAutoresizingMaskOptions autoresizingMask_ = NSViewNotSizable;
    std::vector<std::shared_ptr<NSView>> subviews_;
    NSView* superview_ = nullptr;
};

// Stand-ins for the two sources a controller can be made from.
struct NSBundle {};
struct NSCoder {};

class NSViewController {
public:
    NSViewController(const std::string& nibName, NSBundle* bundle) : nibName_(nibName) {}
    explicit NSViewController(NSCoder& coder) {}
    virtual ~NSViewController() = default;
    NSViewController(const NSViewController&) = delete;
    NSViewController& operator=(const NSViewController&) = delete;

    // Loads the view on first use, then calls viewDidLoad.
    NSView* view();
    // The same view, for adding it to another view.
    std::shared_ptr<NSView> sharedView() {
        view();
        return view_;
    }
    bool isViewLoaded() const { return view_ != nullptr; }
    const std::string& nibName() const { return nibName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}

    void addChildViewController(std::shared_ptr<NSViewController> child);
    const std::vector<std::shared_ptr<NSViewController>>& childViewControllers() const { return children_; }

    NSSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(NSSize size) { preferredContentSize_ = size; }

protected:
    void setView(std::shared_ptr<NSView> view) { view_ = std::move(view); }

private:
    std::string nibName_;
    std::shared_ptr<NSView> view_;
    std::vector<std::shared_ptr<NSViewController>> children_;
    NSSize preferredContentSize_;
};
