// Includes a folder above its own, by angle brackets and spaces.
#  include <updates/feed.h>
