"""What a copy of the bundle takes from the machine comes with the README's apt-get line on a
minimal Debian 12, which has only its required packages and apt: every library that the
executable, its libraries and the Python extension modules load from outside the bundle, and the
certificate authorities that TLS trusts. Packages are followed through the dependencies that dpkg
records here, each group of alternatives through the one that this machine has."""
import os
import re
import ssl
import subprocess
from pathlib import Path

from bundle_runs import BUNDLE, ROOT

# Qt's plug-ins and QML modules are loaded only when asked for, and some of the wheel's need Qt
# modules that the wheel does not carry; Qt's libraries beside them are checked.
QT = BUNDLE / "packages" / "PySide6" / "Qt"
LOADED_ON_DEMAND = [QT / "plugins", QT / "qml"]


def readme_packages() -> set[str]:
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    command = re.search(r"apt-get install ((?:.*\\\n)*.*)", readme).group(1)
    return {word for word in command.replace("\\\n", " ").split() if not word.startswith("-")}


def installed_packages() -> dict[str, list[str]]:
    """Every installed package with the groups of alternatives that it depends on; the names
    that another package provides stand for that package. The base system is under ""."""
    listing = subprocess.run(
        ["dpkg-query", "-W", "-f=${db:Status-Status}\t${Package}\t${Priority}\t${Essential}\t"
         "${Provides}\t${Depends}, ${Pre-Depends}\n"],
        capture_output=True, text=True, check=True).stdout
    rows = [line.split("\t") for line in listing.splitlines() if line.startswith("installed\t")]
    providers = {name: name for _, name, *_ in rows}
    for _, name, _, _, provides, _ in rows:
        for provided in filter(None, provides.split(",")):
            providers.setdefault(provided.split()[0], name)
    packages = {"": [name for _, name, priority, essential, _, _ in rows
                     if priority == "required" or essential == "yes"] + ["apt"]}
    for _, name, _, _, _, depends in rows:
        groups = [[choice.split()[0].split(":")[0] for choice in group.split("|")]
                  for group in depends.split(",") if group.strip()]
        packages[name] = [next((providers[choice] for choice in group if choice in providers), "")
                          for group in groups]
    return packages


def brought_by(roots: set[str], packages: dict[str, list[str]]) -> set[str]:
    brought, waiting = set(), [*roots, *packages[""]]
    while waiting:
        name = waiting.pop()
        if name and name not in brought:
            brought.add(name)
            waiting.extend(packages.get(name, []))
    return brought


def libraries_from_the_machine() -> dict[str, str]:
    """The machine's libraries that a copy of the bundle loads, by path (by name where the machine
    has none), each with a file of the bundle that needs it."""
    held = {path.name for path in BUNDLE.rglob("*")}
    loaded = [BUNDLE / "Quillmere", *(
        path for path in BUNDLE.rglob("*.so*") if path.is_file()
        and not any(folder in path.parents for folder in LOADED_ON_DEMAND))]
    cache = {}
    for line in subprocess.run(["ldconfig", "-p"], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        if "x86-64" in line:
            cache.setdefault(line.split()[0], line.rsplit(" => ", 1)[-1])
    needs = {}
    for file in loaded:
        dynamic = subprocess.run(["readelf", "-d", str(file)], capture_output=True, text=True,
                                 check=True).stdout
        for name in re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic):
            if name not in held:
                needs.setdefault(cache.get(name, name), str(file.relative_to(BUNDLE)))
    return needs


def owners(paths: list[str]) -> dict[str, str]:
    """The package of each path, as dpkg knows it; a path under /lib is also looked up under
    /usr/lib, where Debian 12 may have recorded it."""
    candidates = {candidate: path for path in paths if path.startswith("/")
                  for candidate in (path, os.path.realpath(path), "/usr" + path)
                  if not candidate.startswith("/usr/usr/")}
    listing = subprocess.run(["dpkg", "-S", *candidates], capture_output=True, text=True).stdout
    found = {}
    for line in listing.splitlines():
        package, _, owned = line.partition(": ")
        if owned in candidates:
            found[candidates[owned]] = package.split(":")[0]
    return found


def test_what_a_copy_takes_from_the_machine_comes_with_the_readme_packages():
    libraries = libraries_from_the_machine()
    # Only a package's authorities count: the administrator's own and generated ones are none's.
    authorities = [str(path) for path in
                   Path(ssl.get_default_verify_paths().openssl_capath).glob("*.pem")]
    packages = owners([*libraries, *authorities])
    assert any(path in packages for path in authorities), "no packaged certificate authority"
    needs = {**libraries, **{path: "TLS" for path in authorities if path in packages}}
    brought = brought_by(readme_packages(), installed_packages())
    missing = {}
    for path, needer in needs.items():
        package = packages.get(path, f"no package has {path}")
        if package not in brought:
            missing.setdefault(package, needer)
    assert missing == {}
