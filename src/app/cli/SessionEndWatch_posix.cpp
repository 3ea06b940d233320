/*
 * Leaves every member empty, so building the watch or setting a reason has no effect here.
 */
#include "app/cli/SessionEndWatch.h"

namespace travo::cli {

struct SessionEndWatch::Window {};

SessionEndWatch::SessionEndWatch() = default;
SessionEndWatch::~SessionEndWatch() = default;

void SessionEndWatch::SetBlockReason(const QString&) {}

}  // namespace travo::cli
