# Build settings shared by the scripts.
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
JOBS="${JOBS:-$(nproc)}"
# Debug builds hash the build folder into every object by default, so a fresh
# clone in another folder (as CI makes) would miss the whole cache.
export CCACHE_NOHASHDIR=1
