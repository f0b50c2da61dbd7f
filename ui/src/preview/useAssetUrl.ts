import { convertFileSrc } from "../bridge";
import { useServices } from "../services/ServicesContext";
import { useLoad } from "./useLoad";

// The file's address on the local-file scheme, once the core has let the scheme serve it.
export function useAssetUrl(path: string) {
  const { core } = useServices();
  return useLoad(`asset:${path}`, async () => {
    await core.invoke("preview_local_admit", { path });
    return convertFileSrc(path);
  }, () => "");
}
