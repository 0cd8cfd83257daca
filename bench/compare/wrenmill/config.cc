#include "config.h"

namespace wrenmill {

Result<RunConfig> makeConfig(const Args& args, const char* settingsText, const char* samplesPath) {
  RunConfig c;
  c.n = args.n;
  if (samplesPath != nullptr && *samplesPath != '\0') c.samplesPath = samplesPath;
  if (!args.durable) return c;
  c.flavour = Flavour::kDurable;
  c.storeFile = storePath(args.dir);
  c.settingsGiven = settingsText != nullptr && *settingsText != '\0';
  Result<StoreSettings> s =
      parseSettings(c.settingsGiven ? std::string_view(settingsText) : kDurableSettings,
                    SettingsRules::kStrict);
  if (!s) return std::unexpected(settingsErrorOf(c, std::move(s.error())));
  c.settings = *s;
  return c;
}

Error settingsErrorOf(const RunConfig& c, Error e) {
  if (!c.settingsGiven) return e;
  e.message = std::string(kSettingsVar) + ": " + e.text();
  e.sysErrno = 0;  // now part of the message
  return e;
}

}  // namespace wrenmill
