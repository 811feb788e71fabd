/*
 * Implements parameters and their tree. A tree gives all of its parameters one shared implementor:
 * when set, its provider answers value(), and its observer hears every setValue. Each parameter
 * also keeps its own stored value and a list of host observers. That list is copied under a lock
 * and the observers are called outside it, so an observer may add or remove observers while it is
 * being called.
 */
#include "AudioToolbox/AUParameters.h"

AUValue AUParameter::value() const {
    // When a provider is set, it fully decides what value() reports; setValue still stores the
    // value, but that stored value is not read.
    if (implementor_ && implementor_->valueProvider) return implementor_->valueProvider(const_cast<AUParameter*>(this));
    return stored_.load(std::memory_order_relaxed);
}

void AUParameter::setValue(AUValue value, AUParameterObserverToken originator) {
    stored_.store(value, std::memory_order_relaxed);
    // The implementor hears every change, including one made by the originator.
    if (implementor_ && implementor_->valueObserver) implementor_->valueObserver(this, value);
    std::vector<std::shared_ptr<ObserverRecord>> observers;
    {
        std::lock_guard lock(observersMutex_);
        observers = observers_;
    }
    // The originator's own observer is skipped, so it does not hear its own write; a null
    // originator matches no record, so every observer is notified.
    for (const auto& record : observers)
        if (record.get() != originator) record->observer(address_, value);
}

AUParameterObserverToken AUParameter::tokenByAddingParameterObserver(AUParameterObserver observer) {
    auto record = std::make_shared<ObserverRecord>(ObserverRecord{std::move(observer)});
    std::lock_guard lock(observersMutex_);
    observers_.push_back(record);
    // The token is the record's address, unique while the record stays in the list.
    return record.get();
}

void AUParameter::removeParameterObserver(AUParameterObserverToken token) {
    std::lock_guard lock(observersMutex_);
    // An unknown token removes nothing. A setValue that copied the list before removal may still
    // call the removed observer once.
    std::erase_if(observers_, [token](const auto& record) { return record.get() == token; });
}

std::shared_ptr<AUParameter> AUParameterTree::createParameterWithIdentifier(
    std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
    AudioUnitParameterUnit unit, std::string unitName, AudioUnitParameterOptions flags,
    std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters) {
    // A parameter has no implementor until a tree adopts it, so until then value() returns the
    // stored value.
    std::shared_ptr<AUParameter> parameter(new AUParameter());
    parameter->identifier_ = std::move(identifier);
    parameter->name_ = std::move(name);
    parameter->address_ = address;
    parameter->min_ = min;
    parameter->max_ = max;
    parameter->unit_ = unit;
    parameter->unitName_ = std::move(unitName);
    parameter->flags_ = flags;
    parameter->valueStrings_ = std::move(valueStrings);
    parameter->dependents_ = std::move(dependentParameters);
    return parameter;
}

std::shared_ptr<AUParameterTree> AUParameterTree::createTreeWithChildren(
    std::vector<std::shared_ptr<AUParameter>> children) {
    std::shared_ptr<AUParameterTree> tree(new AUParameterTree());
    tree->implementor_ = std::make_shared<AUParameterImplementor>();
    // A parameter put into a second tree switches to that tree's implementor.
    for (const auto& parameter : children) parameter->implementor_ = tree->implementor_;
    tree->parameters_ = std::move(children);
    return tree;
}

std::shared_ptr<AUParameter> AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    // Linear search in child order; among duplicate addresses, the first one wins.
    for (const auto& parameter : parameters_)
        if (parameter->address() == address) return parameter;
    return nullptr;
}

void AUParameterTree::setImplementorValueObserver(AUImplementorValueObserver observer) {
    // This reaches every parameter already in the tree, since they all share this implementor
    // object.
    implementor_->valueObserver = std::move(observer);
}

void AUParameterTree::setImplementorValueProvider(AUImplementorValueProvider provider) {
    implementor_->valueProvider = std::move(provider);
}
