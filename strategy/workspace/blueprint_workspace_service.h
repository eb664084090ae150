#pragma once

#include "framework/service_locator.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/workspace/blueprint_workspace_registry.h"

// The process-wide registry of the workspace's blueprint documents. The
// blueprint editor controller fills it from disk and keeps it current.
class BlueprintWorkspaceService : public Service,
                                  public Locatable<BlueprintWorkspaceService>,
                                  public BlueprintWorkspaceRegistry<BlueprintDocument> {};
