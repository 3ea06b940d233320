/*
 * Does nothing here: the session's end arrives as SIGTERM instead.
 */
#include "ui/SessionEndBlock.h"

namespace travo {

void SetSessionEndBlock(QWidget*, const QString&) {}

}  // namespace travo
