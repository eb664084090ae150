#pragma once

#include "blueprint_core/models/blueprint_document.h"
#include "common/framework/service_locator.h"
#include "common/services/blueprint_workspace_registry.h"

// The process-wide registry of the workspace's blueprint documents. The
// blueprint editor controller fills it from disk and keeps it current.
class BlueprintWorkspaceService : public Service,
                                  public Locatable<BlueprintWorkspaceService>,
                                  public BlueprintWorkspaceRegistry<BlueprintDocument> {
};
