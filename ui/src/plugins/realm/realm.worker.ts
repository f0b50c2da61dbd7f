// A plugin's realm: one worker per active plugin, ended when the plugin is deactivated.
import { importFromBlob, startRealm } from "./realmRuntime";

startRealm(self, (source) => importFromBlob(source, URL, (url) => import(/* @vite-ignore */ url)));
