/*
 * Builds element trees and runs the ViewGraph. evaluate() clears the dirty flag, runs the root's
 * body through a ViewContext, then, while visible, compares the identities in the tree with those
 * that had appeared: vanished ones lose their state and run their disappear handlers, new ones run
 * their appear handlers. State changes only set the flag; tree() re-evaluates when it finds it
 * set.
 */
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <set>

namespace ViewKit {

const FrameLayout* Element::frameModifier() const {
    // Only the first frame modifier applied is reported, even if more follow.
    for (const Modifier& m : modifiers)
        if (auto* f = std::get_if<FrameLayout>(&m)) return f;
    return nullptr;
}

const EdgeInsets* Element::paddingModifier() const {
    for (const Modifier& m : modifiers)
        if (auto* p = std::get_if<EdgeInsets>(&m)) return p;
    return nullptr;
}

Element VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<Element> content) {
    Element e;
    e.kind = ElementKind::vstack;
    e.horizontalAlignment = alignment;
    e.spacing = spacing;
    e.children = std::move(content);
    return e;
}

Element HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<Element> content) {
    Element e;
    e.kind = ElementKind::hstack;
    e.verticalAlignment = alignment;
    e.spacing = spacing;
    e.children = std::move(content);
    return e;
}

Element Text(std::string text) {
    Element e;
    e.kind = ElementKind::text;
    e.text = std::move(text);
    return e;
}

Element Slider(Binding<double> value, ClosedRange<double> range) {
    Element e;
    e.kind = ElementKind::slider;
    e.value = std::move(value);
    e.range = range;
    return e;
}

namespace {

// Pre-order, so results come in the order the elements appear in the tree.
void collect(const Element& e, ElementKind kind, std::vector<const Element*>& out) {
    if (e.kind == kind) out.push_back(&e);
    for (const Element& child : e.children) collect(child, kind, out);
}

void collect_lifecycle(const Element& e, std::vector<const Element*>& out) {
    if (!e.identity.empty()) out.push_back(&e);
    for (const Element& child : e.children) collect_lifecycle(child, out);
}

}  // namespace

ViewGraph::~ViewGraph() { disappear(); }

void ViewGraph::evaluate() {
    *dirty_ = false;
    ViewContext context(store_, dirty_, "");
    tree_ = evaluate_(context);
    ++evaluations_;
    // A hidden graph keeps its tree current but runs no lifecycle handlers and forgets no state.
    if (!visible_) return;

    std::vector<const Element*> present;
    collect_lifecycle(tree_, present);
    std::set<std::string> identities;
    for (const Element* e : present) identities.insert(e->identity);

    // Identities that went away: their disappear handlers, and their state is forgotten.
    for (auto it = appeared_.begin(); it != appeared_.end();) {
        if (identities.count(it->first) == 0) {
            auto handler = std::move(it->second);
            // Erasing the store means an identity that comes back later starts with fresh State
            // values.
            store_.erase(it->first);
            // The entry leaves the map before its handler runs, so the handler never sees it still
            // listed.
            it = appeared_.erase(it);
            if (handler) handler();
        } else {
            ++it;
        }
    }
    // Identities that are new: their appear handlers (which may change state: the next read
    // of the tree evaluates again).
    std::vector<std::function<void()>> appearing;
    for (const Element* e : present) {
        if (appeared_.count(e->identity) != 0) {
            // An identity still present only gets its disappear handler replaced with the newest
            // one.
            appeared_[e->identity] = e->disappearHandler;
            continue;
        }
        appeared_[e->identity] = e->disappearHandler;
        if (e->appearHandler) appearing.push_back(e->appearHandler);
    }
    // Appear handlers run after the map is complete, so a handler that changes state only sets the
    // dirty flag.
    for (auto& handler : appearing) handler();
}

void ViewGraph::appear() {
    if (visible_) return;
    visible_ = true;
    evaluate();
}

void ViewGraph::disappear() {
    if (!visible_) return;
    visible_ = false;
    // Moved out and cleared first, so handlers run against an empty map; they run in identity
    // order, as the map sorts by key.
    auto appeared = std::move(appeared_);
    appeared_.clear();
    for (auto& [identity, handler] : appeared)
        if (handler) handler();
}

const Element& ViewGraph::tree() {
    // Appear handlers may change state; settle before answering.
    for (int round = 0; *dirty_ && round < 8; ++round) evaluate();
    return tree_;
}

std::vector<const Element*> ViewGraph::elements(ElementKind kind) {
    std::vector<const Element*> out;
    collect(tree(), kind, out);
    return out;
}

const Element* ViewGraph::slider(const std::string& accessibilityLabel) {
    for (const Element* e : elements(ElementKind::slider))
        if (e->accessibilityLabelText == accessibilityLabel) return e;
    return nullptr;
}

bool ViewGraph::moveSlider(const std::string& accessibilityLabel, double value) {
    const Element* s = slider(accessibilityLabel);
    if (s == nullptr || !s->value.set) return false;
    auto set = s->value.set;  // the tree may be evaluated again inside
    set(std::clamp(value, s->range.lowerBound, s->range.upperBound));
    return true;
}

// This leaves the graph hidden, so the ViewGraph destructor's own disappear then does nothing.
HostingView::~HostingView() { graph_->disappear(); }

}  // namespace ViewKit
