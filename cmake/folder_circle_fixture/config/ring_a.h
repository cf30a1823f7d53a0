// The first piece of a circle of three.
#pragma once
