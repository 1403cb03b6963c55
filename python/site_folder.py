"""Prints the interpreter's own site folder under PREFIX (argv[1]), relative to it: the folder
this interpreter imports from without PYTHONPATH, as cmake --install's destination for the
package. Debian's packages go to lib/python3/dist-packages under /usr; elsewhere the first site
folder of sys.path (or the user site) under the prefix; else the prefix scheme's."""

import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
folders = list(sys.path)
if site.ENABLE_USER_SITE is not False:
    folders.append(site.getusersitepackages())
under = []
for folder in folders:
    folder = os.path.abspath(folder)
    if os.path.basename(folder) not in ("site-packages", "dist-packages"):
        continue
    relative = os.path.relpath(folder, prefix)
    # lib/... under this prefix, not a folder of a deeper prefix (/usr/local under /usr).
    if relative.split(os.sep)[0] in ("lib", "lib64"):
        under.append(relative)
debian = os.path.join("lib", "python3", "dist-packages")
if debian in under:
    print(debian)
elif under:
    print(under[0])
else:
    path = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(path, prefix))
