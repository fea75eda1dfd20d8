// SPDX-License-Identifier: MIT
#include "wlan/dbus/bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <utility>

namespace wlan::dbus {

void MessageUnref::operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }

void SlotUnref::operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }

std::unique_ptr<Bus> Bus::openSystem(BusError* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    *error = BusError::fromErrno(r);
    return nullptr;
  }
  return std::unique_ptr<Bus>(new Bus(bus));
}

// Calls wait for their reply and posts are written as they are sent, so
// nothing is left to flush. Closed first, so that freeing the retired
// matches sends nothing.
Bus::~Bus() {
  kept_.clear();  // may retire slots and put off requests, dropped below
  sd_bus_close(bus_);
  retired_.clear();
  later_.clear();
  sd_bus_unref(bus_);
}

void Bus::retire(Slot slot) {
  if (slot == nullptr) return;
  sd_bus_slot_set_userdata(slot.get(), nullptr);
  retired_.push_back(std::move(slot));
}

void Bus::postLater(Message request) {
  if (request != nullptr) later_.push_back(std::move(request));
}

void Bus::keepUntilNextRequest(std::shared_ptr<void> leftover) {
  if (leftover != nullptr) kept_.push_back(std::move(leftover));
}

void Bus::tidy() {
  // First, as freeing them may retire slots and put off requests.
  std::vector<std::shared_ptr<void>> kept = std::move(kept_);
  kept_.clear();
  kept.clear();
  retired_.clear();
  std::vector<Message> later = std::move(later_);
  later_.clear();
  BusError ignored;  // tidying whose outcome changes nothing
  for (const Message& request : later) post(request, &ignored);
}

Message Bus::newCall(const char* destination, const char* path, const char* interface,
                     const char* member, BusError* error) {
  if (destination != nullptr && !pinnedOwner_.empty() && pinnedService_ == destination) {
    destination = pinnedOwner_.c_str();
  }
  sd_bus_message* request = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &request, destination, path, interface, member);
  if (r < 0) {
    *error = BusError::fromErrno(r);
    return nullptr;
  }
  return Message(request);
}

bool Bus::append(const Message& request, const char* types, ...) {
  va_list arguments;
  va_start(arguments, types);
  int r = sd_bus_message_appendv(request.get(), types, arguments);
  va_end(arguments);
  return r >= 0;
}

bool Bus::post(const Message& request, BusError* error) {
  if (!kept_.empty() || !later_.empty() || !retired_.empty()) tidy();
  int r = sd_bus_message_set_expect_reply(request.get(), 0);
  // Written to the socket now while it has room (a short message always
  // has), so closing the bus right after loses nothing.
  if (r >= 0) r = sd_bus_send(bus_, request.get(), nullptr);
  if (r < 0) {
    *error = BusError::fromErrno(r);
    return false;
  }
  return true;
}

// sd-bus itself waits for the handshake (authentication, Hello) with no
// bound of ours, up to 90 s for a bus that accepts and never answers.
bool Bus::awaitReady(const Deadline& deadline, BusError* error) {
  for (;;) {
    int r = sd_bus_is_ready(bus_);
    if (r > 0) return true;
    if (r == 0) r = sd_bus_process(bus_, nullptr);
    if (r > 0) continue;
    if (r == 0) {
      std::uint64_t left = deadline.leftUs();
      r = left == 0 ? -ETIMEDOUT : sd_bus_wait(bus_, left);
      if (r >= 0 || r == -EINTR) continue;
    }
    *error = BusError::fromErrno(r);
    return false;
  }
}

bool Bus::callServing(const Message& request, const std::function<Deadline()>& bound,
                      Message* reply, BusError* error) {
  tidy();
  struct Pending {
    Message reply;
  } pending;
  auto onReply = [](sd_bus_message* answer, void* userdata, sd_bus_error*) -> int {
    static_cast<Pending*>(userdata)->reply.reset(sd_bus_message_ref(answer));
    return 0;
  };
  sd_bus_slot* slot = nullptr;
  // No bound of sd-bus's own: `bound` may move on while the call waits.
  int r = bound().leftUs() == 0
              ? -ETIMEDOUT
              : sd_bus_call_async(bus_, &slot, request.get(), onReply, &pending, UINT64_MAX);
  Slot owned(slot);  // a reply after the deadline is nobody's
  while (r >= 0 && pending.reply == nullptr) {
    r = sd_bus_process(bus_, nullptr);
    if (r != 0) continue;
    std::uint64_t left = bound().leftUs();
    r = left == 0 ? -ETIMEDOUT : sd_bus_wait(bus_, left);
    if (r == -EINTR) r = 0;
  }
  if (r < 0) {
    *error = BusError::fromErrno(r);
    noteRestart(request.get(), error);
    return false;
  }
  if (const sd_bus_error* failure = sd_bus_message_get_error(pending.reply.get())) {
    *error = BusError::from(failure, -sd_bus_message_get_errno(pending.reply.get()));
    noteRestart(request.get(), error);
    return false;
  }
  *reply = std::move(pending.reply);
  return true;
}

bool Bus::call(const Message& request, const Deadline& deadline, Message* reply, BusError* error) {
  tidy();
  // Saves start-up the round trip of Hello.
  // The request is queued behind Hello (the bus answers in order), not sent
  // after Hello's reply.
  if (sd_bus_is_ready(bus_) == 0) {
    return callServing(
        request, [&deadline] { return deadline; }, reply, error);
  }
  if (!awaitReady(deadline, error)) return false;
  std::uint64_t left = deadline.leftUs();
  if (left == 0) {
    *error = BusError::fromErrno(-ETIMEDOUT);
    return false;
  }
  sd_bus_error failure = {};  // SD_BUS_ERROR_NULL is a C compound literal
  sd_bus_message* answer = nullptr;
  int r = sd_bus_call(bus_, request.get(), left, &failure, &answer);
  if (r < 0) {
    *error = BusError::from(&failure, r);
    sd_bus_error_free(&failure);
    noteRestart(request.get(), error);
    return false;
  }
  sd_bus_error_free(&failure);
  reply->reset(answer);
  return true;
}

namespace {

struct Batch {
  std::vector<Bus::Answer>* answers;
  std::size_t outstanding = 0;
  std::size_t done = 0;
};

struct Pending {
  Batch* batch = nullptr;
  std::size_t index = 0;
  bool answered = false;
  Slot slot;  // freed unanswered at the end: a later reply is nobody's
};

int onAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<Pending*>(userdata);
  Bus::Answer& answer = (*pending->batch->answers)[pending->index];
  if (const sd_bus_error* failure = sd_bus_message_get_error(reply)) {
    answer.error = BusError::from(failure, -sd_bus_message_get_errno(reply));
  } else {
    answer.reply.reset(sd_bus_message_ref(reply));
  }
  pending->answered = true;
  --pending->batch->outstanding;
  ++pending->batch->done;
  return 0;
}

}  // namespace

void Bus::callAll(const std::vector<Message>& requests, const Deadline& deadline,
                  std::vector<Answer>* answers) {
  tidy();
  answers->clear();
  answers->resize(requests.size());
  Batch batch{answers};
  std::vector<Pending> pending(requests.size());  // never resized: callbacks hold addresses
  std::size_t next = 0;
  int r = 0;
  for (;;) {
    // Another call for each reply in, so that the window stays full.
    while (next < requests.size() && batch.outstanding < kInFlight) {
      std::uint64_t left = deadline.leftUs();
      if (left == 0) {
        r = -ETIMEDOUT;
        break;
      }
      Pending& call = pending[next];
      call.batch = &batch;
      call.index = next;
      sd_bus_slot* slot = nullptr;
      r = sd_bus_call_async(bus_, &slot, requests[next].get(), onAnswer, &call, left);
      if (r < 0) break;
      call.slot.reset(slot);
      ++next;
      ++batch.outstanding;
    }
    if (r < 0 || batch.done == requests.size()) break;
    r = sd_bus_process(bus_, nullptr);
    if (r < 0) break;
    if (r > 0) continue;  // maybe more queued
    std::uint64_t left = deadline.leftUs();
    if (left == 0) {
      r = -ETIMEDOUT;
      break;
    }
    r = sd_bus_wait(bus_, left);
    if (r == -EINTR) r = 0;
    if (r < 0) break;
  }
  if (r < 0) {
    BusError failure = BusError::fromErrno(r);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!pending[i].answered) (*answers)[i].error = failure;
    }
  }
  // The owner asked after one failure answers for all: they went to the same one.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if ((*answers)[i].reply != nullptr) continue;
    noteRestart(requests[i].get(), &(*answers)[i].error);
    if (!(*answers)[i].error.restarted()) continue;
    for (Answer& answer : *answers) {
      if (answer.reply == nullptr && (answer.error.serviceGone() || answer.error.timedOut())) {
        answer.error.ownerReplaced = true;
      }
    }
    break;
  }
}

bool Bus::ownerOf(const char* name, const Deadline& deadline, std::string* owner, BusError* error) {
  Message reply;
  if (!call(deadline, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", &reply, error, "s", name)) {
    return false;
  }
  const char* unique = nullptr;
  if (sd_bus_message_read(reply.get(), "s", &unique) < 0 || unique == nullptr) {
    *error = BusError::unreadable("the bus gave no owner name");
    return false;
  }
  *owner = unique;
  return true;
}

bool Bus::beginOperation(const char* service, const Deadline& deadline, std::string* owner,
                         BusError* error) {
  if (!ownerOf(service, deadline, owner, error)) return false;
  pin(service, *owner);
  return true;
}

void Bus::pin(const char* service, std::string owner) {
  pinnedService_ = service;
  pinnedOwner_ = std::move(owner);
}

std::string Bus::pinnedOwner(const char* service) const {
  return pinnedService_ == service ? pinnedOwner_ : std::string();
}

void Bus::noteRestart(sd_bus_message* request, BusError* error) {
  if (!error->serviceGone() && !error->timedOut()) return;
  const char* destination = sd_bus_message_get_destination(request);
  if (destination == nullptr || pinnedOwner_.empty() || pinnedOwner_ != destination) return;
  // The bus itself answers at once; its own bound, as the call's may be spent.
  std::string now;
  BusError ignored;
  if (ownerOf(pinnedService_.c_str(), Deadline::afterMs(kOwnerCheckMs), &now, &ignored) &&
      now != pinnedOwner_) {
    error->ownerReplaced = true;
  }
}

void Bus::boundInternalCalls(const Deadline& deadline) {
  std::uint64_t left = deadline.leftUs();
  sd_bus_set_method_call_timeout(bus_, left == 0 ? 1 : left);
}

}  // namespace wlan::dbus
