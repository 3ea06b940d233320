#include "serial/LinkService.h"
