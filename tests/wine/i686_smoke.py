"""The i686 build, the one players get, under Wine's 32-bit half: a few cases
of the Wine tests run again with the i686 launcher and the i686 test game
client, and the game client protocol across builds. The cases
themselves live in the test_*.py modules; `run.py --i686` runs these.

Everything here runs under emulation (each 32-bit program start costs about
a second), so the list stays short: one case per part of the launcher."""

import test_account_dialogs
import test_client_launch
import test_list_retrieval
import test_patch_apply
import test_probe
import test_settings
import test_startup
from qgwine import I686, X86_64


def only(base, *tests, name=None, **attributes):
    """A subclass of the Wine test class `base` (named `name`, or like it)
    that runs just `tests`, for the i686 build unless `attributes` say
    otherwise."""
    missing = [name for name in tests if not callable(getattr(base, name, None))]
    if missing:
        raise AttributeError(f"{base.__name__} has no {', '.join(missing)}")
    attributes.setdefault("build", I686)
    for attribute in dir(base):
        if attribute.startswith("test") and attribute not in tests:
            attributes[attribute] = None  # not callable: the loader passes it over
    return type(name or base.__name__, (base,), attributes)


BadConfigurationTest = only(test_startup.BadConfigurationTest, "test_unbranded_launcher_refuses_to_start")

# The long list is read on several threads: the players' build runs them too.
ListRetrievalTest = only(test_list_retrieval.ListRetrievalTest, "test_plain_list_is_cut_out_of_the_answer",
                         "test_long_list_stops_at_its_fault_with_what_came_before")

ProbeTest = only(test_probe.ProbeTest, "test_host_names_are_looked_up")

PatchApplyTest = only(test_patch_apply.PatchApplyTest,
                      "test_full_pass_installs_a_file_and_extracts_a_rar_archive",
                      "test_new_launcher_replaces_the_running_one_once")

# A 32-bit client takes seconds to start under the emulator, longer than a
# poll interval: the launcher waits for a client it started to register.
# The i686 launcher hands its blocks to the i686 client and answers it.
ClientLaunchTest = only(test_client_launch.ClientLaunchTest,
                        "test_registering_client_gets_the_entries_then_the_addresses",
                        "test_client_queries_its_slot",
                        client_build=I686)

# The x86_64 launcher (the build the other Wine tests run) serves the i686
# client byte for byte the same.
MixedClientLaunchTest = only(test_client_launch.ClientLaunchTest,
                             "test_registering_client_gets_the_entries_then_the_addresses",
                             name="MixedClientLaunchTest", build=X86_64, client_build=I686, runs_32bit=True)

SettingsTest = only(test_settings.SettingsTest, "test_stored_values_load_and_are_saved_back_normalised")

AccountDialogsTest = only(test_account_dialogs.AccountDialogsTest, "test_registration_succeeds_and_leaves_a_picture")

# The i686 launcher in a client folder whose path has no GBK form: a full
# pass installs there, and Play hands the i686 client its file's short path.
PatchApplyNoGbkFolderTest = only(test_patch_apply.PatchApplyNoGbkFolderTest,
                                 "test_full_pass_installs_a_file_and_extracts_a_rar_archive")

ClientLaunchNoGbkFolderTest = only(test_client_launch.ClientLaunchNoGbkFolderTest,
                                   "test_registering_client_gets_the_entries_then_the_addresses",
                                   client_build=I686)
