/*
 * Routes events from an object to the observers registered for their code. The first Register
 * creates the object's dispatcher, which keeps one node per code; Update then passes the event
 * through Dispatch to the matching node, which calls Update on its observers. Observers are held
 * as plain pointers, so one must be unregistered before it is destroyed.
 */
#include "common/updateobj.h"

#include <vector>

#include "common/event.h"

UpdateObj::~UpdateObj() { delete dispatcher_; }

int UpdateObj::Update(Event* event) {
  if (dispatcher_) dispatcher_->Dispatch(event);
  return ST_OK;
}

int UpdateObj::Register(int code, UpdateObj* observer) {
  if (!dispatcher_) dispatcher_ = new Dispatcher;
  return dispatcher_->Register(code, observer);
}

int UpdateObj::Unregister(int code, UpdateObj* observer) {
  if (!dispatcher_) return ST_OK;
  return dispatcher_->Unregister(code, observer);
}

int UpdateObj::Set(int, const char*) { return ST_OK; }

int UpdateObj::Get(int, std::string&) { return ST_OK; }

EventNode::EventNode(int code, UpdateObj* first) : code_(code), alive_(std::make_shared<bool>(true)) {
  if (first) observers_.Append(first);
}

EventNode::~EventNode() { *alive_ = false; }

int EventNode::AddObserver(UpdateObj* observer) {
  if (observers_.FindNode(observer)) return ST_DUPLICATE;
  observers_.Append(observer);
  return ST_OK;
}

void EventNode::RemoveObserver(UpdateObj* observer) { observers_.RemoveElement(observer); }

int EventNode::Update(Event* event) {
  std::vector<UpdateObj*> snapshot;
  snapshot.reserve(observers_.Count());
  // With A, B and C registered, if A removes B and adds D, this event reaches A and C; D, absent
  // from the copy, has to wait for the next one.
  for (Node* n = observers_.Head(); n; n = n->next) snapshot.push_back(static_cast<UpdateObj*>(n->element));
  // This local share keeps the flag readable after the node is gone. It has to be tested before
  // observers_, a member that goes away with the node.
  std::shared_ptr<bool> alive = alive_;
  for (UpdateObj* o : snapshot) {
    if (!*alive) break;
    if (!observers_.Contains(o)) continue;
    o->Update(event);
  }
  return ST_OK;
}

Dispatcher::~Dispatcher() {
  if (nodes_) nodes_->ClearAndDelete();
}

EventNode* Dispatcher::FindNode(int code) const {
  if (!nodes_) return nullptr;
  for (Node* n = nodes_->Head(); n; n = n->next) {
    auto* en = static_cast<EventNode*>(n->element);
    if (en->GetCode() == code) return en;
  }
  return nullptr;
}

int Dispatcher::Register(int code, UpdateObj* observer) {
  if (EventNode* en = FindNode(code)) return en->AddObserver(observer);
  if (!nodes_) nodes_ = std::make_unique<List>();
  nodes_->Append(new EventNode(code, observer));
  return ST_OK;
}

int Dispatcher::Unregister(int code, UpdateObj* observer) {
  EventNode* en = FindNode(code);
  if (!en) return ST_NO_NODE;
  // The node stays even when its last observer is gone, so a second removal still answers ST_OK
  // rather than ST_NO_NODE.
  en->RemoveObserver(observer);
  return ST_OK;
}

int Dispatcher::Dispatch(Event* event) {
  if (!event) return ST_OK;
  // Nothing of this object may be touched after the delivery, because an observer may have deleted
  // it.
  if (EventNode* en = FindNode(event->GetCode())) en->Update(event);
  return ST_OK;
}

int Dispatcher::RegisterAllWith(UpdateObj* target, UpdateObj* observer) {
  if (!nodes_ || !target) return ST_OK;
  // Register on the target is virtual, and the target may own this registry, so the codes are
  // copied before anything can change the list.
  std::vector<int> codes;
  for (Node* n = nodes_->Head(); n; n = n->next) codes.push_back(static_cast<EventNode*>(n->element)->GetCode());
  for (int code : codes) target->Register(code, observer);
  return ST_OK;
}

int Dispatcher::ObserverCount(int code) const {
  EventNode* en = FindNode(code);
  return en ? en->ObserverCount() : 0;
}
