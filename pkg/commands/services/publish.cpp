/*
 * Builds the publish and unpublish commands from one shared builder. The two differ in their texts
 * and in the member function of the manager they carry, which the run callback applies to the
 * name, endpoints and path from the flags.
 */
#include "pkg/commands/services/services.h"

namespace servicescmd {

namespace {

// Targets of the flags; there is one instance per command, so publish and unpublish do not share
// values.
struct PublishOptions {
  std::vector<std::string> endpoints;
  std::string name;
  std::string path;
};

using Operation = errors::Error (services::Manager::*)(const context::Context&, const std::string&,
                                                       const std::string&, const std::string&,
                                                       const std::vector<std::string>&,
                                                       const std::string&);

// Publish and unpublish take the same flags and differ in the operation.
std::unique_ptr<cli::Command> NewBindingCommand(const context::Context& ctx,
                                                std::shared_ptr<services::Manager> manager,
                                                Scope scope, std::string use,
                                                std::string short_text, Operation operation) {
  auto opts = std::make_shared<PublishOptions>();
  auto cmd = std::make_unique<cli::Command>(std::move(use));
  cmd->SetShort(std::move(short_text))
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts, scope, operation](cli::Command&, const cli::Args&) {
        // Calls through the member pointer, so PublishUI and UnpublishUI must keep the signature
        // of Operation, with the name ahead of the endpoints and the path last.
        return ((*manager).*operation)(ctx, scope->environment, scope->stack, opts->name,
                                       opts->endpoints, opts->path);
      });
  // Only the name is required: without --endpoint or --path the manager receives an empty list and
  // an empty string.
  cmd->Flags().StringList(&opts->endpoints, "endpoint", "", {}, "--endpoint <endpoint URL>");
  NameFlag(&opts->name, *cmd);
  cmd->Flags().String(&opts->path, "path", "p", "", "--path /api");
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewPublishCommand(const context::Context& ctx,
                                                std::shared_ptr<services::Manager> manager,
                                                Scope scope) {
  // Both pointers were taken by value, so moving them hands on this function's own copies.
  return NewBindingCommand(ctx, std::move(manager), std::move(scope),
                           "publish -n <service name> --endpoint <endpoint url>",
                           "publish a service though an endpoint to receive traffic from internet",
                           &services::Manager::PublishUI);
}

std::unique_ptr<cli::Command> NewUnpublishCommand(const context::Context& ctx,
                                                  std::shared_ptr<services::Manager> manager,
                                                  Scope scope) {
  return NewBindingCommand(ctx, std::move(manager), std::move(scope),
                           "unpublish -n <service name> --endpoint <endpoint url>",
                           "uunpublish a service so it stop receiving internet traffic",
                           &services::Manager::UnpublishUI);
}

}  // namespace servicescmd
