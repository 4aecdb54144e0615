#!/bin/sh
# help2man reads the synopsis from a "Usage:" line and the "  or:" lines below it, as GNU programs write
# them. tarvello-convert writes "usage:" and indents its other forms under the first: this hands help2man
# its --help in that form, the text unchanged.
#
# Usage: help_for_manual.sh PROGRAM --help
"$1" "$2" | sed -e 's/^usage: /Usage: /' -e 's/^       \(tarvello-convert \)/  or:  \1/'
