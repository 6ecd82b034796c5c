// The observer base through which every object is read, written and notified
// by numeric item code, and the per-object registry of observers.
#ifndef GK_COMMON_UPDATEOBJ_H
#define GK_COMMON_UPDATEOBJ_H

#include <memory>
#include <string>

#include "common/obj.h"
#include "common/qlist.h"

class Event;
class Dispatcher;

class UpdateObj : public Obj {
 public:
  UpdateObj() = default;
  UpdateObj(const UpdateObj&) = delete;
  UpdateObj& operator=(const UpdateObj&) = delete;
  ~UpdateObj() override;

  // Receives an event; the base passes it to this object's observers.
  virtual int Update(Event* event);
  // 0, or 67 when `observer` is already registered for `code`.
  virtual int Register(int code, UpdateObj* observer);
  // 0; 5 when no observer was ever registered for `code`.
  virtual int Unregister(int code, UpdateObj* observer);
  // Writes the value of an item; the base does nothing and answers 0.
  virtual int Set(int code, const char* value);
  // Reads the value of an item into `value`; the base does nothing.
  virtual int Get(int code, std::string& value);

  Dispatcher* GetDispatcher() const { return dispatcher_; }

 private:
  Dispatcher* dispatcher_ = nullptr;
};

// The observers of one item code, in registration order.
class EventNode : public UpdateObj {
 public:
  EventNode(int code, UpdateObj* first);
  ~EventNode() override;

  int ClassId() const override { return CID_EVENTNODE; }
  // Delivers `event` to every observer in registration order. Delivery runs
  // over the observers present when it starts; one removed meanwhile is
  // skipped, and delivery stops if the node itself goes away.
  int Update(Event* event) override;
  int Register(int, UpdateObj*) override { return ST_OK; }
  int Unregister(int, UpdateObj*) override { return ST_OK; }

  int AddObserver(UpdateObj* observer);
  void RemoveObserver(UpdateObj* observer);
  int GetCode() const { return code_; }
  int ObserverCount() const { return observers_.Count(); }
  const List& Observers() const { return observers_; }

 private:
  List observers_;  // UpdateObj*, not owned
  int code_;
  std::shared_ptr<bool> alive_;
};

class Dispatcher : public Obj {
 public:
  Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  ~Dispatcher() override;

  virtual int Register(int code, UpdateObj* observer);
  virtual int Unregister(int code, UpdateObj* observer);
  // Hands the event to the node of its code; an event nobody watches is dropped.
  virtual int Dispatch(Event* event);
  // Registers `observer` with `target` for every code of this registry, in order.
  virtual int RegisterAllWith(UpdateObj* target, UpdateObj* observer);
  virtual List* GetNodes() const { return nodes_.get(); }
  virtual int ObserverCount(int code) const;

  EventNode* FindNode(int code) const;

 private:
  std::unique_ptr<List> nodes_;  // EventNode*, owned
};

#endif
