#include "config/PageWorkflow.h"
