// SPDX-License-Identifier: MIT
// A connection to the system bus over sd-bus, and method calls on it that
// wait for their reply no longer than a deadline allows.
#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wlan/dbus/bus_error.h"
#include "wlan/dbus/deadline.h"

namespace wlan::dbus {

struct MessageUnref {
  void operator()(sd_bus_message* message) const;
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const;
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

class Bus {
 public:
  // The system bus, or the one DBUS_SYSTEM_BUS_ADDRESS names. Null on
  // failure, with *error saying why (serviceGone() when there is no bus).
  static std::unique_ptr<Bus> openSystem(BusError* error);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  sd_bus* get() const { return bus_; }

  // A method call to `destination`, for sd_bus_message_append before call().
  Message newCall(const char* destination, const char* path, const char* interface,
                  const char* member, BusError* error);
  // Sends `request` and waits for its reply until `deadline`. False with
  // *error set when the call failed, the service answered with an error or
  // the time ran out (timedOut()).
  bool call(const Message& request, const Deadline& deadline, Message* reply, BusError* error);
  // call(), with the bus dispatched while the reply is awaited, so that what
  // the service (or polkit, on its behalf) asks of this client meanwhile is
  // served: an authentication polkit asks the program's own agent for.
  // `bound` gives the deadline as it stands now, asked again after each
  // dispatch, so that the time a person takes to answer does not count.
  bool callServing(const Message& request, const std::function<Deadline()>& bound, Message* reply,
                   BusError* error);

  // The outcome of one of the calls callAll() makes.
  struct Answer {
    Message reply;  // null when the call failed, *error says why
    BusError error;
  };
  // Makes all of `requests` without waiting for each reply in turn, and
  // collects the replies until `deadline`: (*answers)[i] is requests[i]'s.
  // A call unanswered by then has timedOut(); a failure of the bus itself
  // ends the wait and is every unanswered call's error. At most kInFlight
  // are outstanding at once, as the system bus refuses a client more than
  // 128 pending replies.
  static constexpr std::size_t kInFlight = 64;
  void callAll(const std::vector<Message>& requests, const Deadline& deadline,
               std::vector<Answer>* answers);

  // Sends `request` expecting no reply and returns at once: for tidying up
  // whose outcome changes nothing, so that the caller need not wait on the
  // service. The bus keeps the order of requests, so a later call reaches the
  // service after it. False when it could not be sent.
  bool post(const Message& request, BusError* error);

  // Tidying that must not stand between a decision and its report: a match
  // or object no longer wanted (its callbacks see null userdata from now
  // on; freeing a match sends RemoveMatch) and a request posted without a
  // reply go out at the start of the next request on this bus, which keeps
  // their order. At close they are dropped: the bus forgets a leaving
  // client's matches, and the services their registrations of it.
  void retire(Slot slot);
  void postLater(Message request);
  // Keeps what a finished request left (a wait, an Agent) until then, so
  // that even freeing it comes after the report.
  void keepUntilNextRequest(std::shared_ptr<void> leftover);
  // Sends and frees what was put off; every request does it first.
  void tidy();

  // newCall, the arguments appended as sd_bus_message_append takes them
  // (`types` null for none), then call.
  template <class... Arguments>
  bool call(const Deadline& deadline, const char* destination, const char* path,
            const char* interface, const char* member, Message* reply, BusError* error,
            const char* types = nullptr, Arguments... arguments) {
    Message request = newCall(destination, path, interface, member, error);
    if (request == nullptr) return false;
    if (types != nullptr && !append(request, types, arguments...)) {
      *error = BusError::unreadable(std::string("cannot build the call ") + member);
      return false;
    }
    return call(request, deadline, reply, error);
  }

  // The unique name that owns `name` now. False when nobody does
  // (error->serviceGone()) or the bus failed.
  bool ownerOf(const char* name, const Deadline& deadline, std::string* owner, BusError* error);

  // The start of an operation on `service` (a well-known name): finds the
  // unique name that owns it now, and sends every call to `service` made
  // from now on (newCall, and so every call here) to that unique name, until
  // the next beginOperation. A service restarted meanwhile (crashed and
  // started again, say) has objects of its own, which an object path from
  // the one before may name: a call meant for the one before fails instead
  // of reaching its successor, and its error says restarted(). False when
  // nobody owns `service` (serviceGone()) or the bus failed; the calls then
  // still go to the owner found before, and fail.
  bool beginOperation(const char* service, const Deadline& deadline, std::string* owner,
                      BusError* error);
  // beginOperation() with the owner known already, without asking the bus:
  // the unique name that sent the answer just read from `service`.
  void pin(const char* service, std::string owner);
  // The unique name calls to `service` go to; empty when none was found.
  std::string pinnedOwner(const char* service) const;

  // Makes sd-bus's own synchronous calls (adding a match) wait no longer
  // than `deadline` allows.
  void boundInternalCalls(const Deadline& deadline);

 private:
  explicit Bus(sd_bus* bus) : bus_(bus) {}
  // Until the bus's handshake is done, or `deadline`.
  bool awaitReady(const Deadline& deadline, BusError* error);
  static bool append(const Message& request, const char* types, ...);
  // After `request` failed as if its destination were gone or silent: when
  // it was meant for the pinned owner and another owns the name now, marks
  // *error restarted().
  void noteRestart(sd_bus_message* request, BusError* error);
  static constexpr int kOwnerCheckMs = 2000;
  std::string pinnedService_;
  std::string pinnedOwner_;
  sd_bus* bus_;
  std::vector<std::shared_ptr<void>> kept_;
  std::vector<Slot> retired_;
  std::vector<Message> later_;
};

}  // namespace wlan::dbus
