// A racks manager for the environments' tests: its picker answers with a
// rack of the given name (or an error) and says on standard output that
// it ran; every other operation is never called and fails.
#pragma once

#include "pkg/datacenters/datacenters.h"
#include "platform/iostreams/iostreams.h"

namespace environments::testing {

// Operations other than PickUI all end in UnusedError, so a test can check that unused_calls is
// still 0 to show that none of them was reached.
class FakeRacks : public datacenters::Manager {
 public:
  // The streams are not owned and must outlive the picks that print to them. With null, PickUI
  // works the same but prints nothing.
  explicit FakeRacks(iostreams::IOStreams* io = nullptr) : io_(io) {}

  // Lets a test attach or replace the streams after construction; the next pick uses them.
  void SetIO(iostreams::IOStreams* io) { io_ = io; }

  // The pick is counted and announced before pick_error is looked at, so a failing pick also
  // leaves its line in the output and raises picks.
  errors::Result<datacenters::DatacenterHeader> PickUI(const context::Context&) override {
    ++picks;
    if (io_) io_->Print("(rack picker)\n");
    if (pick_error) return pick_error;
    datacenters::DatacenterHeader rack;
    // The id stays the same whatever picked_name holds, so two picks under different names give
    // racks with equal ids.
    rack.ID = "rack-id";
    rack.Name = picked_name;
    return rack;
  }

  errors::Result<datacenters::RackList> List(const context::Context&, bool) override {
    return Unused<datacenters::RackList>();
  }
  errors::Result<std::optional<datacenters::DatacenterHeader>> FindName(
      const context::Context&, const std::string&) override {
    return Unused<std::optional<datacenters::DatacenterHeader>>();
  }
  errors::Result<std::optional<datacenters::DatacenterHeader>> FindID(const context::Context&,
                                                                      const std::string&) override {
    return Unused<std::optional<datacenters::DatacenterHeader>>();
  }
  errors::Result<std::optional<datacenters::DatacenterHeader>> FindNameID(
      const context::Context&, const std::string&) override {
    return Unused<std::optional<datacenters::DatacenterHeader>>();
  }
  errors::Error ListUI(const context::Context&, bool, bool) override { return UnusedError(); }
  errors::Result<datacenters::DatacenterHeader> CreateUI(const context::Context&,
                                                         const std::string&, const std::string&,
                                                         const std::string&,
                                                         const std::string&) override {
    return Unused<datacenters::DatacenterHeader>();
  }
  errors::Error DeleteUI(const context::Context&, bool, const std::string&) override {
    return UnusedError();
  }
  errors::Error UpgradeUI(const context::Context&, const std::string&,
                          const std::string&) override {
    return UnusedError();
  }
  errors::Error ResizeUI(const context::Context&, const std::string&, const std::string&) override {
    return UnusedError();
  }
  errors::Error DebugUI(const context::Context&, const std::string&) override {
    return UnusedError();
  }

  std::string picked_name = "picked-rack";
  // Left at its default it means no error, and the pick succeeds; once set, it fails each pick
  // until it is cleared.
  errors::Error pick_error;
  int picks = 0;
  int unused_calls = 0;

 private:
  // The one place that raises unused_calls, for operations that return a plain error and, through
  // Unused, for those that return a result.
  errors::Error UnusedError() {
    ++unused_calls;
    return errors::New("not used by environments");
  }
  template <class T>
  errors::Result<T> Unused() {
    // The error converts to a failed Result<T>, so one call is counted once whatever its return
    // type.
    return UnusedError();
  }

  iostreams::IOStreams* io_;
};

}  // namespace environments::testing
