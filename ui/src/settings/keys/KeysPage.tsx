import "../settingsPages.css";
import { AgentSection } from "./AgentSection";
import { KnownHostsSection } from "./KnownHostsSection";
import { SshKeysSection } from "./SshKeysSection";
import { VaultSection } from "./VaultSection";

export default function KeysPage() {
  return (
    <div className="settings-page keys-page">
      <SshKeysSection />
      <VaultSection />
      <AgentSection />
      <KnownHostsSection />
    </div>
  );
}
