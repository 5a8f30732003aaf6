-- What the module's role kolva_user may do: read what the module reads, write
-- only where the module writes. Everything is revoked first and granted again,
-- so a second run leaves the same rights and drops any that were added by hand.
-- Writes to the host's own tables (employees, restrictions, companies, stock,
-- boxes, configuration, error texts...) belong to the host's roles and are
-- granted by the host, not here.

revoke all on all tables in schema kolva, kolva_fis, kolva_rh, kolva_ger, kolva_mat, kolva_ven, kolva_pcp
    from kolva_user, public;
revoke all on all sequences in schema kolva, kolva_fis, kolva_rh, kolva_ger, kolva_mat, kolva_ven, kolva_pcp
    from kolva_user, public;

grant usage on schema public, kolva, kolva_fis, kolva_rh, kolva_ger, kolva_mat, kolva_ven, kolva_pcp
    to kolva_user;
-- Read only: the single row must never go away.
grant select on public.dual to kolva_user;

-- Reading: every table and view of the host the windows and the routines they
-- call look at, but not the session-tagged rows beneath the session views.
grant select on all tables in schema kolva, kolva_fis, kolva_rh, kolva_ger, kolva_mat, kolva_ven, kolva_pcp
    to kolva_user;
revoke select on kolva.kolva_session_dados, kolva.clausula_in_dados,
                 kolva_fis.inconsistencia_contabil_pendente, kolva_fis.inconsistencia_contabilizacao_dados
    from kolva_user;

-- Session views: the host writes the hand-over and the module deletes it;
-- print lists are filled and cleared; the inconsistencies are written by
-- kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia and cleared with a
-- plain delete. Each session reaches its own rows only.
grant insert, delete on kolva.kolva_session, kolva.clausula_in to kolva_user;
grant delete on kolva_fis.inconsistencia_contabilizacao to kolva_user;

-- Requisitions: the columns the list's insert, modify and close statements
-- write (the key is never changed, the rejection reason is the approval's);
-- the items' statements (the item key and the station are written once).
-- kolva_ven.trg_requisicao_produto_direitos decides the rest.
grant insert (id_requisicao_produto, data_movimento, codigo_almoxarifado, codigo_empresa, documento,
              observacao, codigo_tipo_movimentacao, especie, data_aprovacao, usuario_aprovacao,
              id_tabela_pcp, situacao),
      update (data_movimento, codigo_almoxarifado, codigo_empresa, documento, especie, observacao,
              codigo_tipo_movimentacao, usuario_aprovacao, data_aprovacao, id_tabela_pcp, situacao,
              data_fechamento, usuario_fechamento, data_reabertura, usuario_reabertura),
      delete
    on kolva_ven.requisicao_produto to kolva_user;
grant insert,
      update (id_lote_entrada, id_requisicao_produto, sequencial_produto, codigo_objeto_custo, peso,
              quantidade, codigo_unidade_digitada, valor_unitario, usuario, valor_total, codigo_empenho,
              origem),
      delete
    on kolva_ven.requisicao_produto_item to kolva_user;
grant usage on sequence kolva_ven.sq_requisicao_produto, kolva_ven.sq_requisicao_produto_item to kolva_user;

-- Routines that run with their owner's rights: none for PUBLIC. The module's
-- role calls the session ones; the trigger routines fire by themselves and
-- the clean-up is the loader's.
revoke execute on function kolva.sessao_inicio(),
                           kolva.clausula_in_insere_numeros(integer, numeric[]),
                           kolva.limpa_sessoes_encerradas(),
                           kolva_fis.pkg_inconsistencia_contabil_registra(numeric, timestamp without time zone,
                                                                         numeric, text, text, text),
                           kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia(),
                           kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia(),
                           kolva_ven.trg_requisicao_produto_item_lote(),
                           kolva_ven.trg_requisicao_produto_item_fechada(),
                           kolva_ven.trg_requisicao_produto_direitos(),
                           kolva_pcp.lote_entrada_trava_requisicao(bigint[])
    from public, kolva_user;
grant execute on function kolva.sessao_inicio(),
                          kolva.clausula_in_insere_numeros(integer, numeric[]),
                          kolva_fis.pkg_inconsistencia_contabil_registra(numeric, timestamp without time zone,
                                                                        numeric, text, text, text),
                          kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia(),
                          kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia(),
                          kolva_pcp.lote_entrada_trava_requisicao(bigint[])
    to kolva_user;

-- The lookups' searches fold accents with it (an ordinary routine; said here
-- so the module's needs stay in one place).
grant execute on function kolva.f_unaccent(text) to kolva_user;

-- A routine added later with security definer must be listed above.
do $$
declare
    v_rotinas text;
begin
    select string_agg(p.oid::regprocedure::text, ', ') into v_rotinas
      from pg_proc p
      join pg_namespace n on n.oid = p.pronamespace
     where n.nspname in ('kolva', 'kolva_fis', 'kolva_rh', 'kolva_ger', 'kolva_mat', 'kolva_ven', 'kolva_pcp')
       and p.prosecdef
       and has_function_privilege('public', p.oid, 'execute');
    if v_rotinas is not null then
        raise exception 'rotinas security definer executáveis por PUBLIC: %', v_rotinas;
    end if;
end $$;
